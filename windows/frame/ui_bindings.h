// The core's two user-interface interfaces bound to Windows: message boxes to
// MessageBoxA, progress to the progress window.
#pragma once

namespace vamor {
// Binds both for the process. Idempotent.
void BindWin32Ui();
}  // namespace vamor
