// The directory target's rules, the same on every system: which names it
// writes and which it refuses, what a file replaces, the write buffer, the
// staged files placed one by one or under an intent record, and the order
// of a commit. What the system does (folders opened, a file created,
// closed, put into place, removed) is in directory_target_posix.cpp and
// directory_target_win32.cpp.
#include "unpack/directory_target.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/leftovers.h"
#include "fileio/name_encoding.h"
#include "fileio/paths.h"

namespace vamor::cli {

DirectoryTarget::DirectoryTarget(NameEncoding encoding, bool force)
    : m_encoding(encoding), m_force(force), m_newFileMode(0666 & ~fileio::CreationMask()) {}

DirectoryTarget::~DirectoryTarget() {
  // The pool's threads write into the staging folder: done before it is closed.
  m_pool.reset();
  Abandon();
  CloseFolders();
}

bool DirectoryTarget::Open(const std::string& dir, std::string* error) {
  if (!OpenFolder(dir, true, &m_dirFd, error)) return false;
  m_dir = dir;
  return true;
}

bool DirectoryTarget::OpenStaged(const std::string& dir, const std::string& staging, std::string* error) {
  const fileio::FileStatus there = fileio::StatusOf(dir, true);
  if (there.exists()) {
    if (!there.directory()) {
      *error = dir + ": " + std::make_error_code(std::errc::not_a_directory).message();
      return false;
    }
    if (!OpenFolder(dir, false, &m_dirFd, error)) return false;
  }
  if (!OpenStagingOnly(staging, error)) return false;
  m_dir = dir;
  // A staging folder inside the directory: its moves can go under a record there.
  if (m_dirFd >= 0 && fileio::DirName(staging) == dir) m_stagingName = fileio::BaseName(staging);
  return true;
}

bool DirectoryTarget::OpenStagingOnly(const std::string& staging, std::string* error) {
  if (!OpenFolder(staging, false, &m_stageFd, error)) return false;
  m_stageDir = staging;
  m_dir = staging;
  return true;
}

bool DirectoryTarget::PlaceStaged(std::vector<Unplaced>* unplaced, std::string* error) {
  if (m_dirFd < 0) {
    if (!OpenFolder(m_dir, true, &m_dirFd, error)) return false;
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
  // Where a move by a link's name may move what it points to (as under
  // Wine), a link in place is not moved aside: the new file is renamed
  // over the link itself once the record's moves are done.
  std::vector<StagedFile> overLinks;
  for (const StagedFile& f : m_staged) {
    const fileio::FileStatus there = fileio::StatusOf(fileio::JoinPath(m_dir, f.name), false);
    if (there.directory()) {
      unplaced->push_back({f.gbkName, "a directory of this name appeared meanwhile"});
    } else if (there.exists() && !m_force) {
      unplaced->push_back({f.gbkName, "a file of this name appeared meanwhile; not overwritten"});
    } else if (there.kind == fileio::FileKind::kSymlink && !MovesLinkItself()) {
      overLinks.push_back(f);
    } else {
      journal.entries.push_back({f.name, true, there.exists()});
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
  for (const StagedFile& f : overLinks) {
    std::string why;
    if (!Place(m_stageFd, f.name, f.name, &why)) unplaced->push_back({f.gbkName, why});
  }
  replacement.Finish();
  return true;
}

bool DirectoryTarget::SyncPlaced(std::string* error) {
  if (m_dirFd >= 0) {
    if (const fileio::FileError synced = fileio::SyncFolder(m_dir); synced.failed()) {
      *error = m_dir + " cannot be synced: " + synced.reason();
      return false;
    }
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
  if (m_dirFd >= 0) {
    const fileio::FileStatus there = fileio::StatusOf(fileio::JoinPath(m_dir, m_name), false);
    if (there.directory()) {
      *why = "a directory of this name exists";
      return false;
    }
    if (there.exists() && !m_force) {
      *why = "a file of this name exists; not overwritten (--force replaces it)";
      return false;
    }
    if (there.regular()) m_replacedMode = there.mode;
  }
  bool taken = false;
  std::string failed;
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
    m_tempName = ".vamor-" + std::to_string(ProcessNumber()) + "-" + std::to_string(++m_counter) + ".part";
    m_fd = CreateIn(m_dirFd, m_tempName, &taken, &failed);
    if (m_fd >= 0 || !taken) break;
  }
  if (m_fd < 0) {
    *why = "cannot create a file in " + m_dir + ": " + failed;
    return false;
  }
  return true;
}

bool DirectoryTarget::OpenStagedFile(std::string* why) {
  bool taken = false;
  std::string failed;
  m_fd = CreateIn(m_stageFd, m_name, &taken, &failed);
  if (m_fd < 0) {
    m_systemError = failed;
    *why = "cannot create a file in " + m_dir + ": " + m_systemError;
    return false;
  }
  return true;
}

bool DirectoryTarget::WriteHeldHere(std::string* why) {
  m_holding = false;
  if (!OpenStagedFile(why)) return false;
  const std::vector<uint8_t> held = std::move(m_held);
  m_held.clear();
  return held.empty() || Write(held.data(), held.size(), why);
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
    if (!WriteHeldHere(why)) return false;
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

unsigned DirectoryTarget::ModeInPlace() const {
  return m_kept.mode ? *m_kept.mode : m_replacedMode ? *m_replacedMode : m_newFileMode;
}

bool DirectoryTarget::Commit(std::string* why) {
  if (m_holding) return CommitHeld(why);
  return CommitWritten(why);
}

bool DirectoryTarget::CommitWritten(std::string* why) {
  bool whole = Flush(why) && Finish(why);
  const int fd = m_fd;
  m_fd = -1;
  // The file's bytes reach the disk before its name can be moved into place.
  whole = CloseWritten(fd, whole, why);
  if (!whole) {
    ++m_notWhole;
    RemoveWritten();
    return false;
  }
  if (m_stageFd >= 0) {
    m_staged.push_back({m_gbkName, m_name});
    return true;
  }
  if (Place(m_dirFd, m_tempName, m_name, why)) return true;
  RemoveWritten();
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
  CloseWritten(m_fd, false, nullptr);
  m_fd = -1;
  ++m_notWhole;
  RemoveWritten();
}

}  // namespace vamor::cli
