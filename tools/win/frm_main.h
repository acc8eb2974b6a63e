// The tool's only window: hidden while the tool works, shown only in
// description mode. It is also the core's window host.
#pragma once

#include "core/argument_walk.h"
#include "core/tool_texts.h"
#include "win/window.h"

namespace zelvane::win {

class FrmMain final : public BaseWindow<FrmMain>, public ToolWindowHost {
 public:
  explicit FrmMain(const ToolTexts& texts) : texts_(texts) {}
  FrmMain(const FrmMain&) = delete;
  FrmMain& operator=(const FrmMain&) = delete;
  ~FrmMain() override;

  bool Create(HINSTANCE instance);
  void ShowDescription();
  void SetExitCode(int exitCode) { exitCode_ = exitCode; }

  void ProcessMessages() override;
  void Hide() override;
  void ShowMessage(TextView text, MessageIcon icon) override;
  void StartUnloadTimer(unsigned milliseconds) override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT OnCreate();
  LRESULT OnCtlColorStatic(HDC dc);
  LRESULT OnTimer(UINT_PTR timerId);
  LRESULT OnDestroy();

  const ToolTexts& texts_;
  HWND owner_ = nullptr;  // hidden; an owned window gets no taskbar button
  HWND label1_ = nullptr;
  UniqueHfont labelFont_;
  UniqueHbrush background_;
  int exitCode_ = 0;
};

}  // namespace zelvane::win
