#include "shared/core/elevated_retry.h"

#include <utility>

namespace zelvane {
namespace {

// The quoted path, a blank, the parameters and the NUL.
std::size_t CommandLineUnits(TextView programPath, std::size_t parameterUnits) {
  return 1 + programPath.size() + 1 + 1 + parameterUnits + 1;
}

// As the Win32 argument rules read it back: in quotes, backslashes doubled
// where a quote follows them, and each quote escaped.
Text Quoted(TextView argument) {
  Text quoted = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(unit == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    quoted += unit;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, u'\\');
  quoted += u'"';
  return quoted;
}

}  // namespace

bool OffersElevatedRetry(bool accessRefused, TokenElevation token, OsVersion version) {
  return accessRefused && token == TokenElevation::Limited && version.OsMajorVersion >= 6;
}

bool FitsCommandLine(TextView programPath, TextView parameters) {
  return CommandLineUnits(programPath, parameters.size()) <= kLongestCommandLine;
}

std::size_t RetryTailRoom(TextView programPath) {
  const std::size_t marked = CommandLineUnits(programPath, kRetriedSwitch.size() + 1);
  return marked < kLongestCommandLine ? kLongestCommandLine - marked : 0;
}

std::vector<Text> RetryTails(const std::vector<Text>& arguments, std::size_t room) {
  std::vector<Text> tails;
  Text tail;
  for (const Text& argument : arguments) {
    const Text quoted = Quoted(argument);
    if (!tail.empty() && tail.size() + 1 + quoted.size() > room) tails.push_back(std::exchange(tail, Text()));
    if (!tail.empty()) tail += u' ';
    tail += quoted;
  }
  tails.push_back(std::move(tail));
  return tails;
}

ElevatedRun RunElevatedInTurn(Elevation& elevation, const std::vector<Text>& tails,
                              const PumpMessagesFunction& pumpMessages) {
  ElevatedRun all{.start = ElevatedRun::Start::Ran, .exitCode = 0};
  for (const Text& tail : tails) {
    const ElevatedRun part = elevation.RunElevatedAndWait(Text(kRetriedSwitch) + u" " + tail, pumpMessages);
    if (part.start != ElevatedRun::Start::Ran) return part;
    if (all.exitCode == 0) all.exitCode = part.exitCode;
  }
  return all;
}

RefusalAdvice AdviceForAccessRefusal(TokenElevation token, bool elevated, OsVersion version) {
  if (OffersElevatedRetry(true, token, version)) return RefusalAdvice::OfferRetry;
  return elevated ? RefusalAdvice::AlsoToAdministrator : RefusalAdvice::AdministratorMust;
}

Text WithRetryOffer(TextView report) { return Text(report) + u"\n\n" + Text(kTryAgainAsAdministrator); }

}  // namespace zelvane
