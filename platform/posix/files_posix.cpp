// Buffered streams and file-system changes on POSIX.
#include <fcntl.h>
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

// A file found there is emptied only once it is known to be this user's with
// no other name: a second name (a hard link) placed there would otherwise
// have the file it names truncated and overwritten. (A device, such as
// /dev/full in the tests, is taken as it is.)
FILE* OpenTempWrite(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 ||
      (S_ISREG(st.st_mode) && (st.st_nlink != 1 || st.st_uid != geteuid() || ftruncate(fd, 0) != 0))) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
}

// unlink, not remove(): a directory is never removed by this call.
int RemoveFile(const char* path) { return unlink(path); }

int MakeDir(const char* path) { return mkdir(path, 0777); }

int RemoveDir(const char* path) { return rmdir(path); }

}  // namespace vamor::platform
