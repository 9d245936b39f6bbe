// File-system services for vamor.exe: the functions of fs_win32.cpp with
// paths and names in UTF-8 (the DLL's are in the ANSI code page), through
// the wide API, long paths included. Linked into vamor.exe as objects, so
// that they stand in for fs_win32.cpp's whole.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/fs.h"

namespace vamor::platform {
namespace {

void CopyEntry(const _wfinddatai64_t& data, FindEntry* entry) {
  entry->attrib = data.attrib;
  entry->fullSize = data.size < 0 ? 0 : static_cast<uint64_t>(data.size);
  entry->size = static_cast<uint32_t>(entry->fullSize);
  const std::string name = Utf8FromWide(data.name, std::wcslen(data.name));
  std::strncpy(entry->name, name.c_str(), sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
}

FILE* OpenStream(const char* path, const wchar_t* mode) { return _wfopen(WidePath(path).c_str(), mode); }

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

void FindClose(FindHandle handle) {
  if (handle != kFindFailed) _findclose(handle);
}

bool Exists(const char* path) { return Listing(path).found(); }

// As on POSIX, a directory cannot be opened as a stream.
FILE* OpenRead(const char* path) { return OpenStream(path, L"rb"); }

FILE* OpenWrite(const char* path) { return OpenStream(path, L"w+b"); }

// As fs_win32.cpp: opened without sharing, a link or a file of two names
// refused, and only then emptied.
FILE* OpenTempWrite(const char* path) {
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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

int RemoveTempFile(FILE* file, const char* path) {
  const int closed = std::fclose(file);
  const int removed = RemoveFile(path);
  return removed == 0 && closed == 0 ? 0 : -1;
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
