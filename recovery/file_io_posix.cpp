// The recovery's file operations on POSIX: descriptors, fsync for the sync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recovery/file_io_system.h"

namespace vamor::recovery::system_files {

int OpenNew(const std::filesystem::path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

int64_t WriteSome(int fd, const void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    // A signal can interrupt the call before a byte is written; that is no error, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool Sync(int fd) { return ::fsync(fd) == 0; }

bool Close(int fd) { return ::close(fd) == 0; }

int OpenRegular(const std::filesystem::path& path, uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The open descriptor is examined, not the path, so the kind and size belong to the file that
  // will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

int64_t ReadSomeAt(int fd, void* data, size_t size, uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

const char* SyncFolderEntries(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which here means the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "cannot be opened to sync";
  const bool ok = ::fsync(fd) == 0;
  // close may change errno, and the caller builds its message from the value fsync left.
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok ? nullptr : "cannot be synced";
}

}  // namespace vamor::recovery::system_files
