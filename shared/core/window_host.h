// What the core needs of the program's one window and its thread.
#pragma once

#include <functional>

#include "shared/core/text.h"

namespace zelvane {

// Dispatches what is pending on the thread's queue once, so that the window
// stays responsive between slow steps.
using PumpMessagesFunction = std::function<void()>;

// A Question box asks with No as its default button, and so does a
// WarningQuestion, which warns of what Yes would undo.
enum class MessageIcon { Information, Warning, Question, WarningQuestion };

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Dispatch whatever is pending on the thread's queue, once.
  virtual void PumpMessages() = 0;
  virtual void Hide() = 0;
  // Modal box with one OK button, titled with the program's application title.
  virtual void ShowMessage(TextView text, MessageIcon icon) = 0;
  // The same box with Yes and No; true for Yes.
  virtual bool AskYesNo(TextView text, MessageIcon icon) = 0;
};

}  // namespace zelvane
