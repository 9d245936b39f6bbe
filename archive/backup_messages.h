// The three kinds of message box of the backup pair. Every box has no owner
// and is task-modal.
#pragma once

#include "platform/ui.h"

namespace vamor {

// Disk prompts and the writer's notices: OK, information icon.
inline void ShowNotice(MessageSink& sink, const char* text) {
  sink.Show(text, "信息", kMbOk | kMbIconInformation | kMbTaskModal);
}

inline void ShowError(MessageSink& sink, const char* text) {
  sink.Show(text, "错误", kMbOk | kMbIconError | kMbTaskModal);
}

// Yes/No question; only No declines.
inline bool AskOverwrite(MessageSink& sink, const char* text) {
  return sink.Show(text, "问题", kMbYesNo | kMbIconQuestion | kMbTaskModal) != kIdNo;
}

}  // namespace vamor
