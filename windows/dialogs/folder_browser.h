// The shell's folder browser as FolderDialog runs it.
#pragma once

#include <windows.h>

#include "platform/cstring.h"

namespace vamor {

// What the browser keeps between calls: the folder it preselects, a copy of
// the caller's path made by each FolderDialog call and kept until the next
// one. The module holds one instance in its fixed storage.
struct FolderBrowserState {
  CString initialFolder;
};

// Preselects the initial folder of the FolderBrowserState given as the
// browser's application value once the browser has initialised; returns 0
// for every message.
int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

}  // namespace vamor
