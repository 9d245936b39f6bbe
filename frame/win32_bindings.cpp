#include "frame/win32_bindings.h"

#include <windows.h>

#include "archive/win32/progress_ui.h"
#include "platform/ui.h"

namespace vamor {
namespace {

// Every box has no owner and is task-modal.
class Win32MessageSink final : public MessageSink {
 public:
  int Show(const char* text, const char* caption, unsigned style) override {
    return MessageBoxA(nullptr, text, caption, style | MB_TASKMODAL);
  }
};

Win32MessageSink g_sink;

}  // namespace

void BindWin32Ui() {
  SetMessageSink(&g_sink);
  SetProgressUi(Win32ProgressUi());
}

}  // namespace vamor
