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
#include <optional>
#include <vector>

#include "fileio/files.h"
#include "unpack/directory_target.h"

namespace vamor::cli {
namespace {

std::string Errno() { return std::strerror(errno); }

// What a file is to have once in place, given through its descriptor.
bool GiveModeAndTime(int fd, unsigned mode, const std::optional<int64_t>& mtime, std::string* why,
                     std::string* systemError) {
  if (fchmod(fd, mode & 0777) != 0) {
    *systemError = Errno();
    *why = "cannot set its mode: " + *systemError;
    return false;
  }
  if (mtime) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*mtime);
    if (futimens(fd, times) != 0) {
      *systemError = Errno();
      *why = "cannot set its time: " + *systemError;
      return false;
    }
  }
  return true;
}

// A held file into the staging folder, whole and synced, as Begin, Write and
// Commit make it on the calling thread, with the same words when it fails;
// what it made is removed then.
bool WriteHeldFile(int stageFd, const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes,
                   unsigned mode, const std::optional<int64_t>& mtime, std::string* why, std::string* systemError) {
  const int fd = openat(stageFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *systemError = Errno();
    *why = "cannot create a file in " + dir + ": " + *systemError;
    return false;
  }
  bool whole = true;
  if (const std::error_code failed = fileio::WriteAll(fd, bytes.data(), bytes.size())) {
    *systemError = failed.message();
    *why = "write failed: " + *systemError;
    whole = false;
  }
  whole = whole && GiveModeAndTime(fd, mode, mtime, why, systemError);
  // The file's bytes reach the disk before its name can be moved into place.
  if (whole && fsync(fd) != 0) {
    *systemError = Errno();
    *why = "cannot be synced: " + *systemError;
    whole = false;
  }
  if (close(fd) != 0 && whole) {
    *systemError = Errno();
    *why = "write failed: " + *systemError;
    whole = false;
  }
  if (!whole) unlinkat(stageFd, name.c_str(), 0);
  return whole;
}

}  // namespace

void DirectoryTarget::WriteOnThreads(int threads) {
  if (m_stageFd >= 0 && threads > 1 && !m_pool) {
    m_pool = std::make_unique<WritePool>(threads, kHeldFilesQueued, kHeldFilesBatch);
  }
}

bool DirectoryTarget::CommitHeld(std::string* why) {
  (void)why;  // a failure there is told by Settle
  m_holding = false;
  const size_t ticket = m_pool->Add(
      [fd = m_stageFd, dir = m_dir, name = m_name, bytes = std::move(m_held), mode = ModeInPlace(),
       mtime = m_kept.mtime](std::string* failedWhy, std::string* systemError) {
        return WriteHeldFile(fd, dir, name, bytes, mode, mtime, failedWhy, systemError);
      });
  m_held.clear();
  if (m_handed.size() <= ticket) m_handed.resize(ticket + 1);
  m_handed[ticket] = {m_asked - 1, m_staged.size()};
  m_staged.push_back({m_gbkName, m_name});
  return true;
}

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
  return GiveModeAndTime(m_fd, ModeInPlace(), m_kept.mtime, why, &m_systemError);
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
