// File-system services on Windows: the run-time library's directory listing
// and streams, and GetTempPathA for the temporary directory.
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/fs.h"

namespace vamor::platform {
namespace {

void CopyEntry(const _finddata_t& data, FindEntry* entry) {
  entry->attrib = data.attrib;
  entry->size = static_cast<uint32_t>(data.size);
  std::strncpy(entry->name, data.name, sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
}

}  // namespace

FindHandle FindFirst(const char* path, FindEntry* entry) {
  _finddata_t data;
  const intptr_t handle = _findfirst(path, &data);
  if (handle == -1) return kFindFailed;
  CopyEntry(data, entry);
  return handle;
}

int FindNext(FindHandle handle, FindEntry* entry) {
  if (handle == kFindFailed) return -1;
  _finddata_t data;
  if (_findnext(handle, &data) != 0) return -1;
  CopyEntry(data, entry);
  return 0;
}

void FindClose(FindHandle handle) {
  if (handle != kFindFailed) _findclose(handle);
}

bool Exists(const char* path) { return Listing(path).found(); }

FILE* OpenRead(const char* path) { return std::fopen(path, "rb"); }

FILE* OpenWrite(const char* path) { return std::fopen(path, "w+b"); }

FILE* OpenTempWrite(const char* path) { return std::fopen(path, "w+b"); }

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
