/*
 * Asks the system about the file system at a mount point, and reads and writes small files whole
 * through plain descriptors. Failures come back as a FileError with the action, the path and the
 * system's code. The block size LookAtMedium finds is of the kind SpaceTaken rounds up to. The two
 * questions about drives have fixed answers here.
 */
#include "fileio/medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fileio/files.h"
#include "fileio/paths.h"

namespace vamor::fileio {
namespace {

// Closes fd at the end of its scope unless it is negative. A copy would close the same descriptor
// a second time.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

MediumState LookAtMedium(const std::string& mountPoint) {
  MediumState m;
  struct stat here;
  struct stat parent;
  if (stat(mountPoint.c_str(), &here) != 0) {
    m.error = {"look at", mountPoint, LastError()};
    return m;
  }
  if (!S_ISDIR(here.st_mode)) {
    m.error = {"look at", mountPoint, std::make_error_code(std::errc::not_a_directory)};
    return m;
  }
  if (stat(JoinPath(mountPoint, "..").c_str(), &parent) != 0) {
    m.error = {"look at", mountPoint + "/..", LastError()};
    return m;
  }
  // A mount point's device differs from its parent's (the root of all
  // file systems is its own parent and counts as mounted).
  m.present = here.st_dev != parent.st_dev || here.st_ino == parent.st_ino;
  struct statfs fs;
  struct statvfs vfs;
  if (statfs(mountPoint.c_str(), &fs) != 0 || statvfs(mountPoint.c_str(), &vfs) != 0) {
    m.error = {"look at", mountPoint, LastError()};
    return m;
  }
  uint64_t fsid = 0;
  static_assert(sizeof fs.f_fsid <= sizeof fsid, "fsid fits 64 bits");
  // The id is copied as bare bytes; should it be shorter than 64 bits, the rest stays zero and
  // identities still compare equal.
  std::memcpy(&fsid, &fs.f_fsid, sizeof fs.f_fsid);
  m.identity = {static_cast<uint64_t>(here.st_dev), fsid};
  m.readOnly = (vfs.f_flag & ST_RDONLY) != 0;
  // statvfs counts f_bavail in units of f_frsize; f_bsize stands in when that is 0.
  const int64_t unit = vfs.f_frsize > 0 ? static_cast<int64_t>(vfs.f_frsize) : static_cast<int64_t>(vfs.f_bsize);
  m.available = static_cast<int64_t>(vfs.f_bavail) * unit;
  m.block = unit > 0 ? unit : 1;
  return m;
}

std::string DriveRootOf(const std::string& path, std::string* rest) {
  *rest = path;
  return "";
}

bool IsRemovableDrive(const std::string& root) {
  (void)root;
  return false;
}

int64_t SpaceTaken(int64_t size, int64_t block) {
  if (block <= 0) block = 1;
  // Rounds up: 1025 bytes in blocks of 512 give 1536 / 512 = 3 blocks, so 1536. A size of 0 takes
  // 0.
  return (size + block - 1) / block * block;
}

FileError ReadSmallFile(const std::string& path, size_t limit, std::string* text) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the test for a regular file
  // could refuse it.
  const Descriptor in{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (in.fd < 0) return {"read", path, LastError()};
  struct stat st;
  if (fstat(in.fd, &st) != 0) return {"read", path, LastError()};
  if (!S_ISREG(st.st_mode)) return {"read", path, std::make_error_code(std::errc::invalid_argument)};
  text->clear();
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t got = read(in.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {"read", path, LastError()};
    if (got == 0) break;
    text->append(buffer.data(), static_cast<size_t>(got));
    // Exactly limit bytes pass. On refusal *text keeps what was read so far.
    if (text->size() > limit) return {"read", path, std::make_error_code(std::errc::file_too_large)};
  }
  return {};
}

FileError WriteFileSynced(const std::string& path, const std::string& text) {
  Descriptor out{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (out.fd < 0) return {"write", path, LastError()};
  if (const std::error_code written = WriteAll(out.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      written) {
    return {"write", path, written};
  }
  if (fsync(out.fd) != 0) return {"sync", path, LastError()};
  const int fd = out.fd;
  // Taken from the guard before closing, so that close's own error can be reported and the
  // destructor does not close again.
  out.fd = -1;
  if (close(fd) != 0) return {"write", path, LastError()};
  return {};
}

}  // namespace vamor::fileio
