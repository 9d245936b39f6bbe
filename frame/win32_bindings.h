#pragma once

namespace vamor {
// Binds the core's message and progress interfaces to MessageBoxA and the
// progress window. Idempotent.
void BindWin32Ui();
}  // namespace vamor
