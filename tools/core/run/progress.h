// The small window that tells the user what a tool is doing while it waits
// for the lock or works through many programs: when it shows, what it says.
// The platform only draws it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/core/text.h"
#include "tools/core/run/pump_by_clock.h"
#include "tools/core/run/tool_texts.h"

namespace zelvane::tools {

// A run that ends sooner shows no window at all.
inline constexpr std::uint32_t kProgressDelayMilliseconds = 500;
// How often the thread is woken while it waits, so that the window appears
// on time and its seconds count down.
inline constexpr unsigned kProgressWakeMilliseconds = 200;
// The bar moves at most this often: ten steps a second show all a user can
// follow, and each repaint of a themed bar costs more than many programs'
// own work.
inline constexpr std::uint32_t kBarStepMilliseconds = 100;

struct ProgressView {
  Text text;
  std::size_t steps = 0;  // 0: no bar
  std::size_t done = 0;
};

class ProgressHost {
 public:
  virtual ~ProgressHost() = default;
  // From now on until Hide, a message wakes the thread at least this often.
  virtual void WakeEvery(unsigned milliseconds) = 0;
  // Shows the window without taking the focus, or updates it when shown.
  virtual void Show(const ProgressView& view) = 0;
  virtual void Hide() = 0;
};

// Which of the tools started together may show its window now; the window
// is hidden as soon as it may not.
class WindowTurn {
 public:
  virtual ~WindowTurn() = default;
  virtual bool MayShowWindow() = 0;
  // Told before the window shows and after it is hidden.
  virtual void WindowShown(bool shown) = 0;
};

// "Allowing 312 programs…", "Blocking 1 program…", "Removing the rules of 2 programs…".
Text WorkingText(FirewallAction action, std::size_t programs);
// "Waiting for another of the kit's tools to finish… (57 s left)", whole
// seconds rounded up.
Text WaitingText(std::uint32_t millisecondsLeft);

// What the run is doing, told by the run, and the window shown on the pump's
// ticks once the delay since the process started has passed.
class RunProgress {
 public:
  // Without a turn, the window shows whenever it is due.
  RunProgress(ProgressHost& host, Clock& clock, std::uint32_t processStart, WindowTurn* turn = nullptr)
      : host_(host), clock_(clock), processStart_(processStart), turn_(turn) {}

  void WaitingForLock(std::uint32_t timeoutMilliseconds);
  void Working(FirewallAction action, std::size_t programs);
  // One more program is through: its new pair is added, or for Remove its
  // old rules are gone.
  void ProgramDone();
  // On every pump: shows or updates the window when due.
  void Tick();
  // Before any report or question; nothing shows again in this run.
  void Finish();

 private:
  enum class Stage { Starting, Waiting, Working, Finished };
  ProgressView Current() const;
  void HideWindow();

  ProgressHost& host_;
  Clock& clock_;
  const std::uint32_t processStart_;
  WindowTurn* const turn_;
  Stage stage_ = Stage::Starting;
  std::uint32_t waitStart_ = 0;
  std::uint32_t waitTimeout_ = 0;
  FirewallAction action_ = FirewallAction::Allow;
  std::size_t programs_ = 0;
  std::size_t done_ = 0;
  bool shown_ = false;
  std::uint32_t lastShownAt_ = 0;
  ProgressView lastShown_;
};

}  // namespace zelvane::tools
