/*
 * Shows the shell's folder browser and writes the chosen folder over the caller's path. The start
 * folder reaches the callback through the shared g_strInitialFolder, so FolderDialog sets it
 * before the browser opens.
 */
#include "dialogs/folder_browser.h"

#include <shlobj.h>

#include "dialogs/dialogs.h"

namespace vamor {

CString g_strInitialFolder;

int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM, LPARAM) {
  if (message == BFFM_INITIALIZED) {
    // The 1 says that the last argument is path text, not an item list.
    SendMessageA(hwnd, BFFM_SETSELECTIONA, 1, reinterpret_cast<LPARAM>(g_strInitialFolder.c_str()));
  }
  return 0;
}

int FolderDialog(HWND owner, const char* title, UINT flags, char* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return 0;  // path left as it was

  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = nullptr;
  info.lpszTitle = title;
  info.ulFlags = flags;
  info.lpfn = BrowseCallback;
  info.lParam = 0;
  info.iImage = 0;

  g_strInitialFolder = path;
  int result = 0;
  if (LPITEMIDLIST chosen = SHBrowseForFolderA(&info)) {
    // path must have room for MAX_PATH characters, as the call takes no size.
    SHGetPathFromIDListA(chosen, path);  // its own success is not tested
    allocator->Free(chosen);
    result = 1;
  }
  allocator->Release();
  return result;
}

}  // namespace vamor
