// The directory target on POSIX: the folders held open, every file made
// and moved relative to them (openat with O_EXCL|O_NOFOLLOW, renameat2
// without replacing unless --force), its mode and time set on the open
// file, synced before it is closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fileio/files.h"
#include "unpack/directory_target.h"

namespace vamor::cli {
namespace {

std::string Errno() { return std::strerror(errno); }

}  // namespace

// Not empty, not "." or "..", no separator, no NUL.
bool DirectoryTarget::IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool DirectoryTarget::MovesLinkItself() { return true; }

long DirectoryTarget::ProcessNumber() { return static_cast<long>(getpid()); }

bool DirectoryTarget::OpenFolder(const std::string& dir, bool create, int* fd, std::string* error) {
  std::error_code ec;
  if (create) std::filesystem::create_directories(dir, ec);
  *fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*fd < 0) {
    *error = dir + ": " + (ec ? ec.message() : Errno());
    return false;
  }
  return true;
}

int DirectoryTarget::CreateIn(int folderFd, const std::string& name, bool* taken, std::string* failed) {
  const int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  *taken = fd < 0 && errno == EEXIST;
  if (fd < 0) *failed = Errno();
  return fd;
}

bool DirectoryTarget::Finish(std::string* why) {
  if (fchmod(m_fd, ModeInPlace() & 0777) != 0) {
    m_systemError = Errno();
    *why = "cannot set its mode: " + m_systemError;
    return false;
  }
  if (m_kept.mtime) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*m_kept.mtime);
    if (futimens(m_fd, times) != 0) {
      m_systemError = Errno();
      *why = "cannot set its time: " + m_systemError;
      return false;
    }
  }
  return true;
}

bool DirectoryTarget::CloseWritten(int fd, bool whole, std::string* why) {
  if (whole && fsync(fd) != 0) {
    m_systemError = Errno();
    *why = "cannot be synced: " + m_systemError;
    whole = false;
  }
  if (close(fd) != 0 && whole) {
    m_systemError = Errno();
    *why = "write failed: " + m_systemError;
    whole = false;
  }
  return whole;
}

void DirectoryTarget::RemoveWritten() { unlinkat(m_stageFd >= 0 ? m_stageFd : m_dirFd, m_tempName.c_str(), 0); }

bool DirectoryTarget::Place(int fromFd, const std::string& from, const std::string& to, std::string* why) {
  if (m_force) {
    // Replaces a file, or a symbolic link itself, of that name.
    if (renameat(fromFd, from.c_str(), m_dirFd, to.c_str()) == 0) return true;
    *why = "cannot put the file in place: " + Errno();
    return false;
  }
  if (renameat2(fromFd, from.c_str(), m_dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    // A file system without the no-replace rename: a hard link fails the same way when the name exists.
    if (linkat(fromFd, from.c_str(), m_dirFd, to.c_str(), 0) == 0) {
      unlinkat(fromFd, from.c_str(), 0);
      return true;
    }
  }
  *why = errno == EEXIST ? "a file of this name appeared meanwhile; not overwritten"
                         : "cannot put the file in place: " + Errno();
  return false;
}

void DirectoryTarget::CloseFolders() {
  if (m_dirFd >= 0) close(m_dirFd);
  if (m_stageFd >= 0) close(m_stageFd);
  m_dirFd = -1;
  m_stageFd = -1;
}

}  // namespace vamor::cli
