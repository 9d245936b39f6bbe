// File-system services for vamor.exe: the functions of fs_win32.cpp with
// paths and names in UTF-8 (the DLL's are in the ANSI code page), through
// the wide API, long paths included. Linked into vamor.exe as objects, so
// that they stand in for fs_win32.cpp's whole; fs_win32_common.cpp serves
// both.
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/win32/fs_win32_common.h"

namespace vamor::platform {
namespace {

FILE* OpenStream(const char* path, const wchar_t* mode) { return _wfopen(WidePath(path).c_str(), mode); }

void CopyEntry(const _wfinddatai64_t& data, FindEntry* entry) {
  CopyFound(data, Utf8FromWide(data.name, std::wcslen(data.name)).c_str(), entry);
}

}  // namespace

FindHandle FindFirst(const char* path, FindEntry* entry) {
  _wfinddatai64_t data;
  const intptr_t handle = _wfindfirsti64(WidePath(path).c_str(), &data);
  if (handle == -1) return kFindFailed;
  CopyEntry(data, entry);
  return handle;
}

int FindNext(FindHandle handle, FindEntry* entry) {
  if (handle == kFindFailed) return -1;
  _wfinddatai64_t data;
  if (_wfindnexti64(handle, &data) != 0) return -1;
  CopyEntry(data, entry);
  return 0;
}

// As on POSIX, a directory cannot be opened as a stream.
FILE* OpenRead(const char* path) { return OpenStream(path, L"rb"); }

FILE* OpenWrite(const char* path) { return OpenStream(path, L"w+b"); }

// As fs_win32.cpp: opened without sharing, then TempStreamOf.
FILE* OpenTempWrite(const char* path) {
  return TempStreamOf(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

int RemoveFile(const char* path) { return _wremove(WidePath(path).c_str()); }

int MakeDir(const char* path) { return _wmkdir(WidePath(path).c_str()); }

int RemoveDir(const char* path) { return _wrmdir(WidePath(path).c_str()); }

bool GetTempDir(char* buf, unsigned size) {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return false;
  const std::string utf8 = Utf8FromWide(path, length);
  if (utf8.size() >= kTempDirBufferSize || utf8.size() + 1 > size) return false;
  std::memcpy(buf, utf8.c_str(), utf8.size() + 1);
  return true;
}

}  // namespace vamor::platform
