// A tool's only window: hidden while the tool works, shown only to describe
// the tool when it was started without files. It is also the core's window host.
#pragma once

#include "shared/win/base_window.h"
#include "shared/win/kit_look.h"
#include "tools/core/run/tool_texts.h"
#include "tools/core/tool_ports.h"

namespace zelvane::tools::win {

class ToolWindow final : public zelvane::win::BaseWindow<ToolWindow>, public ToolWindowHost {
 public:
  explicit ToolWindow(const ToolTexts& texts) : texts_(texts) {}
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;
  ~ToolWindow() override;

  bool Create(HINSTANCE instance);
  void ShowDescription();
  // The run is over: from now on a close request closes the window.
  void SetExitCode(int exitCode) {
    exitCode_ = exitCode;
    runEnded_ = true;
  }

  void PumpMessages() override;
  void Hide() override;
  void ShowMessage(TextView text, MessageIcon icon) override;
  bool AskYesNo(TextView text, MessageIcon icon) override;
  void StartCloseTimer(unsigned milliseconds) override;
  bool CloseRequested() override { return closeRequested_; }

 private:
  friend class zelvane::win::BaseWindow<ToolWindow>;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnCreate();
  LRESULT OnTimer(UINT_PTR timerId);
  LRESULT OnDestroy();
  // WM_CLOSE, or the session ending: noted while the run is under way, with
  // any box of the run closed; after it, the window closes.
  void OnCloseRequest();

  const ToolTexts& texts_;
  zelvane::win::KitLook look_;
  zelvane::win::WindowClass ownerClass_;
  HWND owner_ = nullptr;  // hidden; an owned window gets no taskbar button
  int exitCode_ = 0;
  bool runEnded_ = false;
  bool closeRequested_ = false;
};

}  // namespace zelvane::tools::win
