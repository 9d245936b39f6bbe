// The core's events and progress bound to Windows: each event as the
// message box the DLL has always shown (MessageBoxA, msgbox/event_texts.h),
// progress as the progress window. The exports hand them to the calls.
#pragma once

#include "platform/ui.h"

namespace vamor {
ArchiveEvents& Win32Events();
ProgressUi& Win32Progress();
}  // namespace vamor
