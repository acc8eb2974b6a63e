// A tool's only window: hidden while the tool works, shown only to describe
// the tool when it was started without files. It is also the core's window host.
#pragma once

#include "shared/win/base_window.h"
#include "shared/win/kit_look.h"
#include "tools/core/tool_host.h"
#include "tools/core/tool_texts.h"

namespace zelvane::tools::win {

class ToolWindow final : public zelvane::win::BaseWindow<ToolWindow>, public ToolWindowHost {
 public:
  explicit ToolWindow(const ToolTexts& texts) : texts_(texts) {}
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;
  ~ToolWindow() override;

  bool Create(HINSTANCE instance);
  void ShowDescription();
  void SetExitCode(int exitCode) { exitCode_ = exitCode; }

  void PumpMessages() override;
  void Hide() override;
  void ShowMessage(TextView text, MessageIcon icon) override;
  bool AskYesNo(TextView text, MessageIcon icon) override;
  void StartCloseTimer(unsigned milliseconds) override;

 private:
  friend class zelvane::win::BaseWindow<ToolWindow>;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();
  LRESULT OnTimer(UINT_PTR timerId);
  LRESULT OnDestroy();

  const ToolTexts& texts_;
  zelvane::win::KitLook look_;
  HWND owner_ = nullptr;  // hidden; an owned window gets no taskbar button
  int exitCode_ = 0;
};

}  // namespace zelvane::tools::win
