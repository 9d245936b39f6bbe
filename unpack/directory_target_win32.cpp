// The directory target on Windows. No folder is held open: the folders go
// by path through the wide API (m_dirFd and m_stageFd are 0 when open, -1
// when not). A file is created with CREATE_NEW, flushed when whole, given
// its time on the open handle and its mode (the read-only attribute) once
// closed, and moved to its name with MoveFileExW, write-through, replacing
// a file there only with --force.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "fileio/files.h"
#include "fileio/paths.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"
#include "unpack/directory_target.h"

namespace vamor::cli {
namespace {

using platform::WidePath;

std::string Why(DWORD error) { return fileio::CodeOf(error).message(); }
std::string LastWhy() { return Why(GetLastError()); }

bool IsFolder(const std::string& path, DWORD* error) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = GetLastError();
    return false;
  }
  *error = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
  return *error == ERROR_SUCCESS;
}

}  // namespace

// Not empty, not "." or "..", no separator of either kind, no drive or
// stream colon, no NUL.
bool DirectoryTarget::IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A move by the name of a link Wine shows as a file moves the file it
// points to.
bool DirectoryTarget::MovesLinkItself() { return false; }

long DirectoryTarget::ProcessNumber() { return static_cast<long>(GetCurrentProcessId()); }

// Every file is written on the calling thread here: no pool is made, so no
// file is held past its Commit.
void DirectoryTarget::WriteOnThreads(int) {}

bool DirectoryTarget::CommitHeld(std::string* why) {
  if (WriteHeldHere(why)) return CommitWritten(why);
  Abandon();
  return false;
}

bool DirectoryTarget::OpenFolder(const std::string& dir, bool create, int* fd, std::string* error) {
  const std::error_code made = create ? fileio::MakeFolders(dir) : std::error_code();
  DWORD why = ERROR_SUCCESS;
  if (made || !IsFolder(dir, &why)) {
    *error = dir + ": " + (made ? made.message() : Why(why));
    return false;
  }
  *fd = 0;
  return true;
}

// A CREATE_NEW file as a run-time descriptor: staged, in the staging
// folder; unstaged, in dir.
int DirectoryTarget::CreateIn(int folderFd, const std::string& name, bool* taken, std::string* failed) {
  (void)folderFd;
  const std::string path = fileio::JoinPath(m_stageFd >= 0 ? m_stageDir : m_dir, name);
  const HANDLE h =
      CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    *failed = Why(error);
    return -1;
  }
  *taken = false;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    *failed = Why(ERROR_TOO_MANY_OPEN_FILES);
    CloseHandle(h);
    DeleteFileW(WidePath(path).c_str());
  }
  return fd;
}

// The time on the open handle (SetFileTime); the mode, which Windows keeps
// as the read-only attribute, once the file is closed (CloseWritten).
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

bool DirectoryTarget::CloseWritten(int fd, bool whole, std::string* why) {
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
    const std::string work = m_stageFd >= 0 ? m_stageDir : m_dir;
    if (const fileio::FileError set = fileio::SetMode(fileio::JoinPath(work, m_tempName), ModeInPlace() & 0777);
        set.failed()) {
      m_systemError = set.reason();
      *why = "cannot set its mode: " + m_systemError;
      whole = false;
    }
  }
  return whole;
}

// Writable first: a read-only file is not removed.
void DirectoryTarget::RemoveWritten() {
  const std::string path = fileio::JoinPath(m_stageFd >= 0 ? m_stageDir : m_dir, m_tempName);
  fileio::SetMode(path, 0666);
  DeleteFileW(WidePath(path).c_str());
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

// Nothing is held open.
void DirectoryTarget::CloseFolders() {}

}  // namespace vamor::cli
