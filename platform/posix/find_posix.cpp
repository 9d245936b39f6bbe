// Directory listing with find-first/next semantics over opendir/readdir.
// "DIR/*.*" lists every entry of DIR in the system's order, "." and ".."
// included; any other path finds that one name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/fs.h"

namespace vamor::platform {
namespace {

// The handle owns its state, and the state its directory stream, until
// FindClose (which platform::Listing calls).
struct FindState {
  DIR* dir = nullptr;  // null for a single-name search
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

void CopyName(const char* name, FindEntry* entry) {
  std::strncpy(entry->name, name, sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
}

void FillFromStat(const struct stat& st, FindEntry* entry) {
  entry->attrib = S_ISDIR(st.st_mode) ? kAttribDirectory : 0;
  entry->fullSize = S_ISDIR(st.st_mode) || st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  entry->size = static_cast<uint32_t>(entry->fullSize);
}

// A link that leads nowhere is still an entry: it is described by lstat.
bool StatEntry(int dirFd, const char* name, FindEntry* entry) {
  struct stat st;
  if (fstatat(dirFd, name, &st, 0) != 0 && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  FillFromStat(st, entry);
  CopyName(name, entry);
  return true;
}

// Reads entries until one can be described; false at the end.
bool ReadNextEntry(DIR* dir, FindEntry* entry) {
  while (const struct dirent* d = readdir(dir)) {
    if (StatEntry(dirfd(dir), d->d_name, entry)) return true;
  }
  return false;
}

// True when path's last component is the all-entries pattern; *dirLength
// receives the length of the directory part without the separator.
bool IsAllEntriesPattern(const char* path, size_t* dirLength) {
  const size_t length = std::strlen(path);
  const size_t patternLength = std::strlen(kAllEntries);
  if (length < patternLength || std::strcmp(path + length - patternLength, kAllEntries) != 0) return false;
  if (length == patternLength) {
    *dirLength = 0;
    return true;
  }
  if (path[length - patternLength - 1] != kPathSeparator) return false;
  *dirLength = length - patternLength - 1;
  return true;
}

FindHandle FindAll(const char* path, size_t dirLength, FindEntry* entry) {
  char dirPath[4096];
  if (dirLength >= sizeof dirPath) return kFindFailed;
  if (dirLength == 0) {
    // "*.*" is the current directory, "/*.*" the root.
    std::strcpy(dirPath, path[0] == kPathSeparator ? "/" : ".");
  } else {
    std::memcpy(dirPath, path, dirLength);
    dirPath[dirLength] = '\0';
  }
  std::unique_ptr<DIR, DirCloser> dir(opendir(dirPath));
  if (!dir || !ReadNextEntry(dir.get(), entry)) return kFindFailed;
  auto* state = new (std::nothrow) FindState;
  if (!state) return kFindFailed;
  state->dir = dir.release();
  return reinterpret_cast<FindHandle>(state);
}

FindHandle FindOne(const char* path, FindEntry* entry) {
  struct stat st;
  if (stat(path, &st) != 0 && lstat(path, &st) != 0) return kFindFailed;
  auto* state = new (std::nothrow) FindState;
  if (!state) return kFindFailed;
  FillFromStat(st, entry);
  // The name without its directory part; trailing separators do not count.
  size_t end = std::strlen(path);
  while (end > 1 && path[end - 1] == kPathSeparator) --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != kPathSeparator) --start;
  const size_t length = end - start < sizeof entry->name ? end - start : sizeof entry->name - 1;
  std::memcpy(entry->name, path + start, length);
  entry->name[length] = '\0';
  return reinterpret_cast<FindHandle>(state);
}

}  // namespace

FindHandle FindFirst(const char* path, FindEntry* entry) {
  size_t dirLength = 0;
  if (IsAllEntriesPattern(path, &dirLength)) return FindAll(path, dirLength, entry);
  return FindOne(path, entry);
}

int FindNext(FindHandle handle, FindEntry* entry) {
  if (handle == kFindFailed) return -1;
  auto* state = reinterpret_cast<FindState*>(handle);
  if (!state->dir) return -1;
  return ReadNextEntry(state->dir, entry) ? 0 : -1;
}

void FindClose(FindHandle handle) {
  if (handle == kFindFailed) return;
  auto* state = reinterpret_cast<FindState*>(handle);
  if (state->dir) closedir(state->dir);
  delete state;
}

bool Exists(const char* path) { return Listing(path).found(); }

}  // namespace vamor::platform
