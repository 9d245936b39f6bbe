// File-system services on Windows: the run-time library's directory listing
// and streams, and GetTempPathA for the temporary directory.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/fs.h"

namespace vamor::platform {
namespace {

void CopyEntry(const _finddatai64_t& data, FindEntry* entry) {
  entry->attrib = data.attrib;
  entry->fullSize = data.size < 0 ? 0 : static_cast<uint64_t>(data.size);
  entry->size = static_cast<uint32_t>(entry->fullSize);
  std::strncpy(entry->name, data.name, sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
}

}  // namespace

FindHandle FindFirst(const char* path, FindEntry* entry) {
  _finddatai64_t data;
  const intptr_t handle = _findfirsti64(path, &data);
  if (handle == -1) return kFindFailed;
  CopyEntry(data, entry);
  return handle;
}

int FindNext(FindHandle handle, FindEntry* entry) {
  if (handle == kFindFailed) return -1;
  _finddatai64_t data;
  if (_findnexti64(handle, &data) != 0) return -1;
  CopyEntry(data, entry);
  return 0;
}

void FindClose(FindHandle handle) {
  if (handle != kFindFailed) _findclose(handle);
}

bool Exists(const char* path) { return Listing(path).found(); }

FILE* OpenRead(const char* path) { return std::fopen(path, "rb"); }

FILE* OpenWrite(const char* path) { return std::fopen(path, "w+b"); }

// Opened without sharing, so that no other opening (in this process or
// another) can empty or change the file while it is held. A reparse point
// (a link) is opened as itself and refused, never followed; so is a file
// with a second name. Only then is the file emptied.
FILE* OpenTempWrite(const char* path) {
  const HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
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

// Without sharing the file cannot be deleted while open: it is closed first.
// A call that takes the name in between holds it, and the deletion then
// fails on it instead of deleting its file.
int RemoveTempFile(FILE* file, const char* path) {
  const int closed = std::fclose(file);
  const int removed = std::remove(path);
  return removed == 0 && closed == 0 ? 0 : -1;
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
