// Buffered streams and file-system changes on POSIX.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs.h"

namespace vamor::platform {

// As on Windows, a directory cannot be opened as a stream.
FILE* OpenRead(const char* path) {
  FILE* file = std::fopen(path, "rb");
  struct stat st;
  if (file && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

FILE* OpenWrite(const char* path) { return std::fopen(path, "w+b"); }

namespace {

// A regular file is held with an exclusive lock taken before anything else
// is done with it: a holder's file is never emptied. It is then this
// user's with no other name (a second name, a hard link placed there, would
// have the file it names truncated and overwritten), and still the file that
// the name leads to (a holder may have deleted it before letting go).
bool HoldRegularFile(int fd, const char* path) {
  struct stat held, named;
  return flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && held.st_nlink == 1 &&
         held.st_uid == geteuid() && lstat(path, &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino && ftruncate(fd, 0) == 0;
}

}  // namespace

// (A device, such as /dev/full in the tests, is taken as it is.)
FILE* OpenTempWrite(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && !HoldRegularFile(fd, path))) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
}

// Deleted while still held, so that no other call's file of the same name is.
int RemoveTempFile(FILE* file, const char* path) {
  const int removed = unlink(path);
  const int closed = std::fclose(file);
  return removed == 0 && closed == 0 ? 0 : -1;
}

// unlink, not remove(): a directory is never removed by this call.
int RemoveFile(const char* path) { return unlink(path); }

int MakeDir(const char* path) { return mkdir(path, 0777); }

int RemoveDir(const char* path) { return rmdir(path); }

}  // namespace vamor::platform
