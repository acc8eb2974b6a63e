// The core's progress window: the platform's, under the build's caption.
#pragma once

#include "shared/win/progress_window.h"
#include "shared/win/wide_text.h"
#include "tools/core/run/progress.h"

namespace zelvane::tools::win {

class ToolProgress final : public ProgressHost {
 public:
  ToolProgress(const wchar_t* caption, HICON icon) : window_(caption, icon) {}
  void WakeEvery(unsigned milliseconds) override { window_.WakeEvery(milliseconds); }
  void Show(const ProgressView& view) override { window_.Show(zelvane::win::Wide(view.text), view.steps, view.done); }
  void Hide() override { window_.Hide(); }

 private:
  zelvane::win::ProgressWindow window_;
};

}  // namespace zelvane::tools::win
