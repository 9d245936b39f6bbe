// File-system services of the core: directory listing with find-first/next
// semantics, buffered streams, removal and creation, the temporary directory.
// Implemented once for POSIX (platform/posix) and once for Win32
// (platform/win32); nothing above this line knows which one it runs on.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vamor::platform {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The pattern that lists every entry of a directory, appended to
// directory + kPathSeparator.
constexpr const char* kAllEntries = "*.*";

constexpr unsigned kAttribDirectory = 0x10;

struct FindEntry {
  unsigned attrib = 0;   // bit 0x10: a directory
  uint32_t size = 0;     // size in bytes, cut to 32 bits
  char name[260] = {};   // name without its directory part
};

using FindHandle = intptr_t;
constexpr FindHandle kFindFailed = -1;

// path is a file or directory name, or a directory followed by the separator
// and "*.*". Returns kFindFailed when nothing matches.
FindHandle FindFirst(const char* path, FindEntry* entry);
// 0 and the next entry, or -1 at the end.
int FindNext(FindHandle handle, FindEntry* entry);
void FindClose(FindHandle handle);

// True when a file or directory of this name exists (find first succeeds).
bool Exists(const char* path);

// "rb".
FILE* OpenRead(const char* path);
// Created empty or truncated, open for reading and writing, binary ("w+b").
FILE* OpenWrite(const char* path);
// As OpenWrite, for a fixed name in the temporary directory: on POSIX a
// symbolic link at that name is never followed, and a file with a second
// name (or of another user) is refused rather than emptied.
FILE* OpenTempWrite(const char* path);

int RemoveFile(const char* path);
int MakeDir(const char* path);
int RemoveDir(const char* path);

// Writes the temporary directory, ending in a separator, into buf (size
// bytes, NUL included). Returns false when none can be had or it does not fit.
bool GetTempDir(char* buf, unsigned size);

}  // namespace vamor::platform
