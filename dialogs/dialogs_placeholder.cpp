// Placeholder until the dialogs land: no window, result 0.
#include "dialogs/dialogs.h"

namespace vamor {
int FolderDialog(HWND, const char*, UINT, char*) { return 0; }
int XzmlDialog(HWND, char*) { return 0; }
int ShowCalendar(int, int) { return 0; }
}  // namespace vamor
