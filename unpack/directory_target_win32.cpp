// The directory target on Windows. No folder is held open: the folders go
// by path through the wide API (m_dirFd and m_stageFd are 0 when open, -1
// when not). A file is created with CREATE_NEW under a temporary name,
// flushed when whole, and moved to its name with MoveFileExW, write-through,
// replacing a file there only with --force.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/leftovers.h"
#include "fileio/name_encoding.h"
#include "fileio/paths.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"
#include "unpack/directory_target.h"

namespace vamor::cli {
namespace {

using platform::WidePath;

std::string Why(DWORD error) { return fileio::CodeOf(error).message(); }
std::string LastWhy() { return Why(GetLastError()); }

// A name that stays inside the directory: not empty, not "." or "..", no
// separator of either kind, no drive or stream colon, no NUL.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool IsFolder(const std::string& path, DWORD* error) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = GetLastError();
    return false;
  }
  *error = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
  return *error == ERROR_SUCCESS;
}

// A CREATE_NEW file as a run-time descriptor; -1 with the error.
int CreateNew(const std::string& path, DWORD* error) {
  const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    *error = ERROR_TOO_MANY_OPEN_FILES;
    CloseHandle(h);
    DeleteFileW(WidePath(path).c_str());
  }
  return fd;
}

}  // namespace

DirectoryTarget::DirectoryTarget(NameEncoding encoding, bool force)
    : m_encoding(encoding), m_force(force), m_newFileMode(0666 & ~fileio::CreationMask()) {}

DirectoryTarget::~DirectoryTarget() { Abandon(); }

// Every file is written on the calling thread here.
void DirectoryTarget::WriteOnThreads(int) {}

std::vector<ExtractTarget::LateFailure> DirectoryTarget::Settle() { return {}; }

bool DirectoryTarget::Open(const std::string& dir, std::string* error) {
  const std::error_code made = fileio::MakeFolders(dir);
  DWORD why = ERROR_SUCCESS;
  if (made || !IsFolder(dir, &why)) {
    *error = dir + ": " + (made ? made.message() : Why(why));
    return false;
  }
  m_dirFd = 0;
  m_dir = dir;
  return true;
}

bool DirectoryTarget::OpenStaged(const std::string& dir, const std::string& staging, std::string* error) {
  DWORD why = ERROR_SUCCESS;
  if (IsFolder(dir, &why)) {
    m_dirFd = 0;
  } else if (why == ERROR_DIRECTORY) {
    *error = dir + ": " + Why(why);
    return false;
  }
  if (!OpenStagingOnly(staging, error)) return false;
  m_dir = dir;
  // A staging folder inside the directory: its moves can go under a record there.
  if (m_dirFd >= 0 && fileio::DirName(staging) == dir) m_stagingName = fileio::BaseName(staging);
  return true;
}

bool DirectoryTarget::OpenStagingOnly(const std::string& staging, std::string* error) {
  DWORD why = ERROR_SUCCESS;
  if (!IsFolder(staging, &why)) {
    *error = staging + ": " + Why(why);
    return false;
  }
  m_stageFd = 0;
  m_stageDir = staging;
  m_dir = staging;
  return true;
}

bool DirectoryTarget::PlaceStaged(std::vector<Unplaced>* unplaced, std::string* error) {
  if (m_dirFd < 0) {
    const std::error_code made = fileio::MakeFolders(m_dir);
    DWORD why = ERROR_SUCCESS;
    if (made || !IsFolder(m_dir, &why)) {
      *error = m_dir + ": " + (made ? made.message() : Why(why));
      return false;
    }
    m_dirFd = 0;
    m_madeDir = true;
  }
  // Staged inside an existing directory, and more than one file: the moves
  // go under an intent record there (old files aside with --force).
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
    const fileio::FileStatus there = fileio::StatusOf(fileio::JoinPath(m_dir, f.name), false);
    if (there.directory()) {
      unplaced->push_back({f.gbkName, "a directory of this name appeared meanwhile"});
    } else if (there.exists() && !m_force) {
      unplaced->push_back({f.gbkName, "a file of this name appeared meanwhile; not overwritten"});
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
  DWORD error = ERROR_SUCCESS;
  if (m_stageFd >= 0) {
    m_tempName = m_name;
    m_fd = CreateNew(fileio::JoinPath(m_stageDir, m_name), &error);
    if (m_fd < 0) {
      m_systemError = Why(error);
      *why = "cannot create a file in " + m_dir + ": " + m_systemError;
      return false;
    }
    return true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    m_tempName = ".vamor-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++m_counter) + ".part";
    m_fd = CreateNew(fileio::JoinPath(m_dir, m_tempName), &error);
    if (m_fd >= 0 || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) break;
  }
  if (m_fd < 0) {
    *why = "cannot create a file in " + m_dir + ": " + Why(error);
    return false;
  }
  return true;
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

bool DirectoryTarget::Write(const uint8_t* data, size_t size, std::string* why) {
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
  // Staged, every file moves from the staging folder; unstaged, within dir.
  (void)fromFd;
  const std::string source = fileio::JoinPath(m_stageFd >= 0 ? m_stageDir : m_dir, from);
  const std::wstring target = WidePath(fileio::JoinPath(m_dir, to));
  // With --force a file there, or a link itself, is replaced; without it
  // nothing is.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (m_force ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(WidePath(source).c_str(), target.c_str(), flags)) return true;
  const DWORD error = GetLastError();
  *why = !m_force && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
             ? "a file of this name appeared meanwhile; not overwritten"
             : "cannot put the file in place: " + Why(error);
  return false;
}

// The time on the open handle (SetFileTime); the mode, which Windows keeps
// as the read-only attribute, once the file is closed (FinishMode).
bool DirectoryTarget::Finish(std::string* why) {
  if (m_kept.mtime) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
    const uint64_t ticks = static_cast<uint64_t>(*m_kept.mtime * 10000000 + 116444736000000000LL);
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    if (!SetFileTime(h, nullptr, nullptr, &t)) {
      m_systemError = LastWhy();
      *why = "cannot set its time: " + m_systemError;
      return false;
    }
  }
  return true;
}

bool DirectoryTarget::Commit(std::string* why) {
  const std::string work = m_stageFd >= 0 ? m_stageDir : m_dir;
  bool whole = Flush(why) && Finish(why);
  const int fd = m_fd;
  m_fd = -1;
  if (whole && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) {
    m_systemError = LastWhy();
    *why = "cannot be synced: " + m_systemError;
    whole = false;
  }
  if (_close(fd) != 0 && whole) {
    m_systemError = fileio::LastError().message();
    *why = "write failed: " + m_systemError;
    whole = false;
  }
  if (whole) {
    const unsigned mode = m_kept.mode ? *m_kept.mode : m_replacedMode ? *m_replacedMode : m_newFileMode;
    if (const fileio::FileError set = fileio::SetMode(fileio::JoinPath(work, m_tempName), mode & 0777); set.failed()) {
      m_systemError = set.reason();
      *why = "cannot set its mode: " + m_systemError;
      whole = false;
    }
  }
  if (!whole) {
    ++m_notWhole;
    fileio::SetMode(fileio::JoinPath(work, m_tempName), 0666);
    DeleteFileW(WidePath(fileio::JoinPath(work, m_tempName)).c_str());
    return false;
  }
  if (m_stageFd >= 0) {
    m_staged.push_back({m_gbkName, m_name});
    return true;
  }
  if (Place(m_dirFd, m_tempName, m_name, why)) return true;
  DeleteFileW(WidePath(fileio::JoinPath(m_dir, m_tempName)).c_str());
  return false;
}

void DirectoryTarget::Abandon() {
  m_buffered = 0;
  if (m_fd < 0) return;
  _close(m_fd);
  m_fd = -1;
  ++m_notWhole;
  DeleteFileW(WidePath(fileio::JoinPath(m_stageFd >= 0 ? m_stageDir : m_dir, m_tempName)).c_str());
}

}  // namespace vamor::cli
