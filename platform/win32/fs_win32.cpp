// File-system services on Windows: the run-time library's directory listing
// and streams, and GetTempPathA for the temporary directory (what does not
// depend on the paths' encoding is in fs_win32_common.cpp).
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/win32/fs_win32_common.h"

namespace vamor::platform {

FindHandle FindFirst(const char* path, FindEntry* entry) {
  _finddatai64_t data;
  const intptr_t handle = _findfirsti64(path, &data);
  if (handle == -1) return kFindFailed;
  CopyFound(data, data.name, entry);
  return handle;
}

int FindNext(FindHandle handle, FindEntry* entry) {
  if (handle == kFindFailed) return -1;
  _finddatai64_t data;
  if (_findnexti64(handle, &data) != 0) return -1;
  CopyFound(data, data.name, entry);
  return 0;
}

FILE* OpenRead(const char* path) { return std::fopen(path, "rb"); }

FILE* OpenWrite(const char* path) { return std::fopen(path, "w+b"); }

// Opened without sharing, so that no other opening (in this process or
// another) can empty or change the file while it is held; see TempStreamOf.
FILE* OpenTempWrite(const char* path) {
  return TempStreamOf(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

int RemoveFile(const char* path) { return std::remove(path); }

int MakeDir(const char* path) { return _mkdir(path); }

int RemoveDir(const char* path) { return _rmdir(path); }

// GetTempPathA is asked for at most 100 characters; a longer path does not fit.
bool GetTempDir(char* buf, unsigned size) {
  char path[kTempDirBufferSize];
  const DWORD length = GetTempPathA(kTempDirBufferSize, path);
  if (length == 0 || length >= kTempDirBufferSize || length + 1 > size) return false;
  std::memcpy(buf, path, length + 1);
  return true;
}

}  // namespace vamor::platform
