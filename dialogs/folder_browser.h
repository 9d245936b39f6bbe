// The shell's folder browser as FolderDialog runs it.
#pragma once

#include <windows.h>

#include "platform/cstring.h"

namespace vamor {

// The folder that the browser preselects: a copy of the caller's path made
// by each FolderDialog call, kept until the next one.
extern CString g_strInitialFolder;

// Preselects g_strInitialFolder when the browser has initialised; returns 0
// for every message.
int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

}  // namespace vamor
