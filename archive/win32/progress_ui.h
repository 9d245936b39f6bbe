// The core's progress window bound to CBackupProgressDlg.
#pragma once

#include "platform/ui.h"

namespace vamor {
// The process's one Win32 ProgressUi.
ProgressUi* Win32ProgressUi();
}  // namespace vamor
