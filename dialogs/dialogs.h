// The chooser and calendar dialogs (Windows only).
#pragma once

#include <windows.h>

namespace vamor {

int FolderDialog(HWND owner, const char* title, UINT flags, char* path);
int XzmlDialog(HWND owner, char* path);
int ShowCalendar(int unused1, int unused2);

}  // namespace vamor
