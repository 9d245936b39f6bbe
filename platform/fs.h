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
// Names such as CON or LPT1.TXT open a device in every directory.
constexpr bool kHasDeviceNames = true;
#else
constexpr char kPathSeparator = '/';
constexpr bool kHasDeviceNames = false;
#endif

// The pattern that lists every entry of a directory, appended to
// directory + kPathSeparator.
constexpr const char* kAllEntries = "*.*";

constexpr unsigned kAttribDirectory = 0x10;

struct FindEntry {
  unsigned attrib = 0;   // bit 0x10: a directory
  uint32_t size = 0;     // size in bytes, cut to 32 bits
  uint64_t fullSize = 0; // size in bytes, whole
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
// As OpenWrite, for a fixed name in the temporary directory, held by this
// call until the stream is closed: a second opening, in this process or
// another, fails while it is held (POSIX: an advisory lock on the open file;
// Windows: no sharing), and the holder's file is never emptied by it. A link
// at that name is never followed (POSIX: a symbolic link; Windows: a reparse
// point), and a file with a second name (a hard link), or of another user, is
// refused rather than emptied.
FILE* OpenTempWrite(const char* path);
// Deletes path, a file that this call holds open as file from OpenTempWrite,
// and closes file; nobody else can have taken the name in between. 0 when
// both succeed.
int RemoveTempFile(FILE* file, const char* path);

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
