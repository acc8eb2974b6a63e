// Trying a refused run again with administrator rights: whether to offer it,
// and what the core needs of the platform to do it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared/core/text.h"
#include "shared/core/window_host.h"
#include "shared/core/windows_version.h"

namespace zelvane {

// The process token's TokenElevationType, as far as the system tells it.
enum class TokenElevation {
  Unknown,  // no such information (before Vista) or the query failed
  Default,  // UAC off, or a standard user: no elevated token to be had
  Full,     // already elevated
  Limited,  // an administrator under UAC, whose linked token is elevated
};

// How a run started again as administrator went.
struct ElevatedRun {
  enum class Start { Ran, Declined, Failed };
  Start start = Start::Failed;
  std::uint32_t exitCode = 1;  // when it ran
  std::uint32_t error = 0;     // the system's error code when it failed to start
};

class Elevation {
 public:
  virtual ~Elevation() = default;
  virtual TokenElevation ProcessToken() = 0;
  // This program's full path, which begins the command line of a run
  // started again.
  virtual Text ProgramPath() = 0;
  // Whether the process has an administrator's full rights: from 6.0 on the
  // token says it is elevated, before that it holds BUILTIN\Administrators.
  // A query that fails answers false.
  virtual bool ProcessIsElevated(std::int32_t osMajorVersion) = 0;
  // Starts this program again with `parameters` after its name, asking
  // Windows to elevate it, and waits for it to end, pumping messages.
  virtual ElevatedRun RunElevatedAndWait(TextView parameters, const PumpMessagesFunction& pumpMessages) = 0;
};

// The longest command line Windows starts, its terminating NUL included.
inline constexpr std::size_t kLongestCommandLine = 32767;

// Whether the command line of the program started again, its quoted path,
// a blank and the parameters, fits in kLongestCommandLine; a longer one
// would be cut.
bool FitsCommandLine(TextView programPath, TextView parameters);

// Marks the run started again as administrator, which never offers to try
// again: the first of its parameters, a blank before its tail.
inline constexpr TextView kRetriedSwitch = u"/retried";

// The longest tail a retry of this program can carry: what FitsCommandLine
// leaves after kRetriedSwitch and its blank.
std::size_t RetryTailRoom(TextView programPath);

// The tails that carry these arguments to the program started again, each
// at most `room` characters: every argument quoted so that the Win32
// argument rules give it back as it is, split only where one tail would be
// too long.
std::vector<Text> RetryTails(const std::vector<Text>& arguments, std::size_t room);

// Runs each tail elevated in turn, each marked as the retry it is. The first
// run that did not start ends it, and is the answer; else 0 when every run
// ended with 0, and the first other exit code otherwise.
ElevatedRun RunElevatedInTurn(Elevation& elevation, const std::vector<Text>& tails,
                              const PumpMessagesFunction& pumpMessages);

// The last line of a failure report that offers the retry.
inline constexpr TextView kTryAgainAsAdministrator = u"Try again as administrator?";

// Only where elevation can help and Windows can grant it: the system refused
// access, the version has UAC, and the token is an administrator's limited
// one.
bool OffersElevatedRetry(bool accessRefused, TokenElevation token, OsVersion version);

// What a refusal for want of rights can tell the user to do in this run.
enum class RefusalAdvice {
  OfferRetry,           // the box asks to try again as administrator
  AdministratorMust,    // no elevation to be had here: someone else must make the change
  AlsoToAdministrator,  // refused with full rights: running as administrator cannot help
};

// The offer where OffersElevatedRetry grants it; otherwise what an elevated
// or a not elevated process can still say. A refusal again after the retry
// counts as elevated.
RefusalAdvice AdviceForAccessRefusal(TokenElevation token, bool elevated, OsVersion version);

// The failure report with the offer as its last line.
Text WithRetryOffer(TextView report);

}  // namespace zelvane
