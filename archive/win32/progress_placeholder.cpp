// Placeholder until the progress window lands: the silent default.
#include "platform/ui.h"

namespace vamor {
ProgressUi* Win32ProgressUi() { return nullptr; }
}  // namespace vamor
