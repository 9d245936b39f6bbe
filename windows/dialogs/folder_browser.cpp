/*
 * Runs the shell's folder browser and writes the chosen folder over the caller's path. The state
 * travels to BrowseCallback as the application value, so the initial folder must be set before the
 * browser opens.
 */
#include "windows/dialogs/folder_browser.h"

#include <shlobj.h>

#include "windows/dialogs/dialogs.h"

namespace vamor {

int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data) {
    const auto* state = reinterpret_cast<const FolderBrowserState*>(data);
    // The 1 says that the last argument is a path string, not an item list.
    SendMessageA(hwnd, BFFM_SETSELECTIONA, 1, reinterpret_cast<LPARAM>(state->initialFolder.c_str()));
  }
  return 0;
}

int FolderDialog(FolderBrowserState& state, HWND owner, const char* title, UINT flags, char* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return 0;  // path left as it was

  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = nullptr;
  info.lpszTitle = title;
  info.ulFlags = flags;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&state);
  info.iImage = 0;

  state.initialFolder = path;
  int result = 0;
  // Null means no choice, as on cancel: path stays unchanged and the result is 0.
  if (LPITEMIDLIST chosen = SHBrowseForFolderA(&info)) {
    SHGetPathFromIDListA(chosen, path);  // its own success is not tested
    allocator->Free(chosen);
    result = 1;
  }
  allocator->Release();
  return result;
}

}  // namespace vamor
