#include "unpack/directory_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/leftovers.h"
#include "fileio/name_encoding.h"
#include "fileio/paths.h"

namespace vamor::cli {
namespace {

std::string Errno() { return std::strerror(errno); }

// A name that stays inside the directory: not empty, not "." or "..", no
// separator, no NUL.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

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

DirectoryTarget::DirectoryTarget(NameEncoding encoding, bool force)
    : m_encoding(encoding), m_force(force), m_newFileMode(0666 & ~fileio::CreationMask()) {}

DirectoryTarget::~DirectoryTarget() {
  // The pool's threads write into the staging folder: done before it is closed.
  m_pool.reset();
  Abandon();
  if (m_dirFd >= 0) close(m_dirFd);
  if (m_stageFd >= 0) close(m_stageFd);
}

bool DirectoryTarget::Open(const std::string& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  m_dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0) {
    *error = dir + ": " + (ec ? ec.message() : Errno());
    return false;
  }
  m_dir = dir;
  return true;
}

bool DirectoryTarget::OpenStaged(const std::string& dir, const std::string& staging, std::string* error) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      *error = dir + ": " + std::strerror(ENOTDIR);
      return false;
    }
    m_dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0) {
      *error = dir + ": " + Errno();
      return false;
    }
  }
  if (!OpenStagingOnly(staging, error)) return false;
  m_dir = dir;
  // A staging folder inside the directory: its moves can go under a record there.
  if (m_dirFd >= 0 && fileio::DirName(staging) == dir) m_stagingName = fileio::BaseName(staging);
  return true;
}

bool DirectoryTarget::OpenStagingOnly(const std::string& staging, std::string* error) {
  m_stageFd = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_stageFd < 0) {
    *error = staging + ": " + Errno();
    return false;
  }
  m_dir = staging;
  return true;
}

bool DirectoryTarget::PlaceStaged(std::vector<Unplaced>* unplaced, std::string* error) {
  if (m_dirFd < 0) {
    std::error_code ec;
    std::filesystem::create_directories(m_dir, ec);
    m_dirFd = open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0) {
      *error = m_dir + ": " + (ec ? ec.message() : Errno());
      return false;
    }
    m_madeDir = true;
  }
  // Staged inside an existing directory, and more than one file: the moves
  // go under an intent record there (old files aside with --force), so
  // that a run killed among them is finished by the next vamor.
  if (!m_madeDir && m_staged.size() > 1 && !m_stagingName.empty()) return PlaceJournaled(unplaced, error);
  for (const StagedFile& f : m_staged) {
    std::string why;
    if (!Place(m_stageFd, f.name, f.name, &why)) unplaced->push_back({f.gbkName, why});
  }
  m_staged.clear();
  return true;
}

bool DirectoryTarget::PlaceJournaled(std::vector<Unplaced>* unplaced, std::string* error) {
  fileio::Journal journal;
  journal.run = fileio::ThisRun();
  journal.what = "extract";
  journal.staging = m_stagingName;
  for (const StagedFile& f : m_staged) {
    struct stat st;
    const bool there = fstatat(m_dirFd, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISDIR(st.st_mode)) {
      unplaced->push_back({f.gbkName, "a directory of this name appeared meanwhile"});
    } else if (there && !m_force) {
      unplaced->push_back({f.gbkName, "a file of this name appeared meanwhile; not overwritten"});
    } else {
      journal.entries.push_back({f.name, true, there});
    }
  }
  m_staged.clear();
  fileio::TestKillPoint("staged");
  fileio::Replacement replacement;
  if (const fileio::FileError begun = replacement.Begin(m_dir, fileio::kFolderJournalName, journal); begun.failed()) {
    *error = "the intent record " + begun.path + " cannot be written: " + begun.reason();
    return false;
  }
  if (const fileio::FileError moved = replacement.Apply(); moved.failed()) {
    *error = moved.path + " cannot be " + (moved.doing == "move" ? "moved" : "synced") + ": " + moved.reason();
    return false;
  }
  replacement.Finish();
  return true;
}

bool DirectoryTarget::SyncPlaced(std::string* error) {
  if (m_dirFd >= 0 && fsync(m_dirFd) != 0) {
    *error = m_dir + " cannot be synced: " + Errno();
    return false;
  }
  // A folder made for the files is an entry of its parent.
  if (m_madeDir) {
    if (const fileio::FileError synced = fileio::SyncFolder(fileio::DirName(m_dir)); synced.failed()) {
      *error = synced.path + " cannot be synced: " + synced.reason();
      return false;
    }
  }
  return true;
}

bool DirectoryTarget::Begin(const std::string& gbkName, std::string* why) {
  ++m_asked;
  m_gbkName = gbkName;
  m_systemError.clear();
  m_kept = {};
  m_replacedMode.reset();
  if (!m_fixedName.empty()) {
    m_name = m_fixedName;
  } else if (!fileio::DiskName(gbkName, m_encoding, &m_name)) {
    *why = "the name is not GBK text (--name-encoding raw keeps its bytes)";
    return false;
  }
  if (!IsPlainName(m_name)) {
    *why = "the name would leave the directory";
    return false;
  }
  struct stat st;
  if (m_dirFd >= 0 && fstatat(m_dirFd, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *why = "a directory of this name exists";
      return false;
    }
    if (!m_force) {
      *why = "a file of this name exists; not overwritten (--force replaces it)";
      return false;
    }
    if (S_ISREG(st.st_mode)) m_replacedMode = st.st_mode;
  }
  if (m_stageFd >= 0) {
    // The staging folder is this run's own: the file takes its name there.
    m_tempName = m_name;
    if (m_pool) {
      // Created once it is whole, or once it outgrows the hold.
      m_holding = true;
      m_held.clear();
      return true;
    }
    return OpenStagedFile(why);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    m_tempName = ".vamor-" + std::to_string(getpid()) + "-" + std::to_string(++m_counter) + ".part";
    m_fd = openat(m_dirFd, m_tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0 || errno != EEXIST) break;
  }
  if (m_fd < 0) {
    *why = "cannot create a file in " + m_dir + ": " + Errno();
    return false;
  }
  return true;
}

bool DirectoryTarget::OpenStagedFile(std::string* why) {
  m_fd = openat(m_stageFd, m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_fd < 0) {
    m_systemError = Errno();
    *why = "cannot create a file in " + m_dir + ": " + m_systemError;
    return false;
  }
  return true;
}

void DirectoryTarget::WriteOnThreads(int threads) {
  if (m_stageFd >= 0 && threads > 1 && !m_pool) m_pool = std::make_unique<WritePool>(threads, kHeldFilesQueued, kHeldFilesBatch);
}

bool DirectoryTarget::WriteOut(const uint8_t* data, size_t size, std::string* why) {
  if (const std::error_code failed = fileio::WriteAll(m_fd, data, size)) {
    m_systemError = failed.message();
    *why = "write failed: " + m_systemError;
    return false;
  }
  return true;
}

bool DirectoryTarget::Flush(std::string* why) {
  const size_t count = m_buffered;
  m_buffered = 0;
  return WriteOut(m_buffer.get(), count, why);
}

// Small pieces (the blocks of a restore) are gathered into writes of the
// buffer's size.
bool DirectoryTarget::Write(const uint8_t* data, size_t size, std::string* why) {
  if (m_holding) {
    if (m_held.size() + size <= kHeldFileSize) {
      m_held.insert(m_held.end(), data, data + size);
      return true;
    }
    // Too big to hold: written here from now on, what was held first.
    m_holding = false;
    if (!OpenStagedFile(why)) return false;
    const std::vector<uint8_t> held = std::move(m_held);
    m_held.clear();
    if (!held.empty() && !Write(held.data(), held.size(), why)) return false;
  }
  if (!m_buffer) m_buffer.reset(new uint8_t[kWriteBufferSize]);
  while (size > 0) {
    if (m_buffered == 0 && size >= kWriteBufferSize) return WriteOut(data, size, why);
    const size_t take = std::min(size, kWriteBufferSize - m_buffered);
    std::memcpy(m_buffer.get() + m_buffered, data, take);
    m_buffered += take;
    data += take;
    size -= take;
    if (m_buffered == kWriteBufferSize && !Flush(why)) return false;
  }
  return true;
}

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

bool DirectoryTarget::Finish(std::string* why) {
  const unsigned mode = m_kept.mode ? *m_kept.mode : m_replacedMode ? *m_replacedMode : m_newFileMode;
  return GiveModeAndTime(m_fd, mode, m_kept.mtime, why, &m_systemError);
}

bool DirectoryTarget::Commit(std::string* why) {
  if (m_holding) {
    m_holding = false;
    const unsigned mode = m_kept.mode ? *m_kept.mode : m_replacedMode ? *m_replacedMode : m_newFileMode;
    const size_t ticket = m_pool->Add(
        [fd = m_stageFd, dir = m_dir, name = m_name, bytes = std::move(m_held), mode, mtime = m_kept.mtime](
            std::string* failedWhy, std::string* systemError) {
          return WriteHeldFile(fd, dir, name, bytes, mode, mtime, failedWhy, systemError);
        });
    m_held.clear();
    if (m_handed.size() <= ticket) m_handed.resize(ticket + 1);
    m_handed[ticket] = {m_asked - 1, m_staged.size()};
    m_staged.push_back({m_gbkName, m_name});
    return true;
  }
  const int workFd = m_stageFd >= 0 ? m_stageFd : m_dirFd;
  bool whole = Flush(why) && Finish(why);
  const int fd = m_fd;
  m_fd = -1;
  // The file's bytes reach the disk before its name can be moved into place.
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
  if (!whole) {
    ++m_notWhole;
    unlinkat(workFd, m_tempName.c_str(), 0);
    return false;
  }
  if (m_stageFd >= 0) {
    m_staged.push_back({m_gbkName, m_name});
    return true;
  }
  if (Place(m_dirFd, m_tempName, m_name, why)) return true;
  unlinkat(m_dirFd, m_tempName.c_str(), 0);
  return false;
}

std::vector<ExtractTarget::LateFailure> DirectoryTarget::Settle() {
  std::vector<LateFailure> late;
  if (!m_pool) return late;
  const std::vector<WritePool::Failed> failed = m_pool->Wait();
  if (failed.empty()) {
    m_handed.clear();
    return late;
  }
  // The first file that did not become whole, as the calling thread would
  // have met it: every file after it was begun only meanwhile.
  const StagedFile& first = m_staged[m_handed[failed.front().ticket].staged];
  m_gbkName = first.gbkName;
  m_name = first.name;
  m_systemError = failed.front().systemError;
  std::vector<bool> gone(m_staged.size(), false);
  for (const WritePool::Failed& f : failed) {
    const Handed& h = m_handed[f.ticket];
    late.push_back({h.begun, f.why});
    gone[h.staged] = true;
    ++m_notWhole;
  }
  size_t kept = 0;
  for (size_t i = 0; i < m_staged.size(); ++i) {
    if (!gone[i]) m_staged[kept++] = std::move(m_staged[i]);
  }
  m_staged.resize(kept);
  m_handed.clear();
  return late;
}

void DirectoryTarget::Abandon() {
  if (m_holding) {
    // Nothing of it is on disk yet.
    m_holding = false;
    m_held.clear();
    ++m_notWhole;
    return;
  }
  m_buffered = 0;
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  ++m_notWhole;
  unlinkat(m_stageFd >= 0 ? m_stageFd : m_dirFd, m_tempName.c_str(), 0);
}

}  // namespace vamor::cli
