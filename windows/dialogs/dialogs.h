// The chooser and calendar dialogs, as the exports run them.
#pragma once

#include <windows.h>

#include "windows/dialogs/folder_browser.h"

namespace vamor {

int FolderDialog(FolderBrowserState& state, HWND owner, const char* title, UINT flags, char* path);
int XzmlDialog(FolderBrowserState& state, HWND owner, char* path);
int ShowCalendar(int unused1, int unused2);

}  // namespace vamor
