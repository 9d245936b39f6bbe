// The file services the DLL and vamor.exe share on Windows, whichever way
// their paths are given (fs_win32_common.h).
#include "platform/win32/fs_win32_common.h"

#include <fcntl.h>
#include <io.h>

namespace vamor::platform {

FILE* TempStreamOf(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1 || !SetEndOfFile(handle)) {
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "w+b");
  if (!file) _close(fd);
  return file;
}

void FindClose(FindHandle handle) {
  if (handle != kFindFailed) _findclose(handle);
}

bool Exists(const char* path) { return Listing(path).found(); }

// Without sharing the file cannot be deleted while open: it is closed first.
// A call that takes the name in between holds it, and the deletion then
// fails on it instead of deleting its file.
int RemoveTempFile(FILE* file, const char* path) {
  const int closed = std::fclose(file);
  const int removed = RemoveFile(path);
  return removed == 0 && closed == 0 ? 0 : -1;
}

}  // namespace vamor::platform
