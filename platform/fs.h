// File-system services of the core: directory listing with find-first/next
// semantics, buffered streams, removal and creation, the temporary directory.
// Implemented once for POSIX (platform/posix) and once for Win32
// (platform/win32); nothing above this line knows which one it runs on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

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

// A listing that closes itself: FindFirst when made, FindClose when gone.
class Listing {
 public:
  explicit Listing(const char* path) : m_handle(FindFirst(path, &m_entry)) {}
  ~Listing() { FindClose(m_handle); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // False when FindFirst found nothing.
  bool found() const { return m_handle != kFindFailed; }
  const FindEntry& entry() const { return m_entry; }
  // The next entry; false at the end.
  bool Next() { return FindNext(m_handle, &m_entry) == 0; }

 private:
  FindEntry m_entry;
  FindHandle m_handle;
};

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

// A stream that closes itself. CloseFile closes it at once and tells whether
// its last buffered bytes reached the disk.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;
inline bool CloseFile(File& file) { return std::fclose(file.release()) == 0; }

int RemoveFile(const char* path);
int MakeDir(const char* path);
int RemoveDir(const char* path);

// The temporary directory is asked for into this many bytes.
constexpr unsigned kTempDirBufferSize = 100;

// Writes the temporary directory, ending in a separator, into buf (size
// bytes, NUL included). Returns false when none can be had or it does not fit.
bool GetTempDir(char* buf, unsigned size);

}  // namespace vamor::platform
