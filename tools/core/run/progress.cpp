#include "tools/core/run/progress.h"

namespace zelvane::tools {

Text WorkingText(FirewallAction action, std::size_t programs) {
  const Text count = CountedText(programs, kOneProgram, kPrograms);
  switch (action) {
    case FirewallAction::Remove:
      return kRemovingBefore + count + kWorkingAfter;
    case FirewallAction::Rules:
      return kReadingBefore + count + kWorkingAfter;
    case FirewallAction::Block:
      return kBlockingBefore + count + kWorkingAfter;
    case FirewallAction::Allow:
      break;
  }
  return kAllowingBefore + count + kWorkingAfter;
}

Text WaitingText(std::uint32_t millisecondsLeft) {
  const auto seconds = static_cast<long long>((millisecondsLeft + 999ull) / 1000);
  return kWaitingBefore + DecimalText(seconds) + kWaitingAfter;
}

void RunProgress::WaitingForLock(std::uint32_t timeoutMilliseconds) {
  if (stage_ == Stage::Finished) return;
  stage_ = Stage::Waiting;
  waitStart_ = clock_.Milliseconds();
  waitTimeout_ = timeoutMilliseconds;
  host_.WakeEvery(kProgressWakeMilliseconds);
  Tick();
}

void RunProgress::Working(FirewallAction action, std::size_t programs) {
  if (stage_ == Stage::Finished) return;
  stage_ = Stage::Working;
  action_ = action;
  programs_ = programs;
  done_ = 0;
  Tick();
}

void RunProgress::ProgramDone() {
  if (done_ < programs_) ++done_;
  Tick();
}

ProgressView RunProgress::Current() const {
  if (stage_ == Stage::Waiting) {
    const std::uint32_t waited = clock_.Milliseconds() - waitStart_;
    return {WaitingText(waited >= waitTimeout_ ? 0 : waitTimeout_ - waited)};
  }
  return {WorkingText(action_, programs_), programs_, done_};
}

void RunProgress::Tick() {
  if (stage_ == Stage::Starting || stage_ == Stage::Finished) return;
  if (!shown_ && static_cast<std::uint32_t>(clock_.Milliseconds() - processStart_) < kProgressDelayMilliseconds) return;
  if (turn_ && !turn_->MayShowWindow()) {
    HideWindow();
    return;
  }
  if (!shown_ && turn_) turn_->WindowShown(true);
  ProgressView view = Current();
  const std::uint32_t now = clock_.Milliseconds();
  if (shown_ && view.text == lastShown_.text && view.steps == lastShown_.steps) {
    if (view.done == lastShown_.done) return;
    // The bar moves by the clock, and reaches its end at once.
    if (view.done < view.steps && static_cast<std::uint32_t>(now - lastShownAt_) < kBarStepMilliseconds) return;
  }
  host_.Show(view);
  shown_ = true;
  lastShownAt_ = now;
  lastShown_ = std::move(view);
}

void RunProgress::HideWindow() {
  if (!shown_) return;
  host_.Hide();
  shown_ = false;
  // Shown again, it is drawn anew.
  lastShown_ = {};
  if (turn_) turn_->WindowShown(false);
}

void RunProgress::Finish() {
  if (stage_ != Stage::Starting) host_.Hide();
  if (shown_ && turn_) turn_->WindowShown(false);
  shown_ = false;
  stage_ = Stage::Finished;
}

}  // namespace zelvane::tools
