// The recovery's file operations on Windows: the run-time's descriptors on
// wide paths, FlushFileBuffers for the sync.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "recovery/file_io.h"

namespace vamor::recovery {
namespace {

std::string Why(const std::filesystem::path& path, const char* what) {
  return path.u8string() + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

OutFile::~OutFile() {
  if (m_fd >= 0) _close(m_fd);
}

bool OutFile::Open(const std::filesystem::path& path, std::string* why) {
  m_path = path;
  m_fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (m_fd < 0) {
    *why = Why(path, "cannot be created");
    return false;
  }
  return true;
}

bool OutFile::Write(const void* data, size_t size, std::string* why) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const unsigned take = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = _write(m_fd, p, take);
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      *why = Why(m_path, "cannot be written");
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutFile::Close(std::string* why) {
  const int fd = m_fd;
  m_fd = -1;
  if (_commit(fd) != 0) {
    *why = Why(m_path, "cannot be synced");
    _close(fd);
    return false;
  }
  if (_close(fd) != 0) {
    *why = Why(m_path, "cannot be closed");
    return false;
  }
  return true;
}

// Windows has no sync of a folder's entries that a program can ask for
// everywhere; the renames before it are MoveFileExW's, which the system
// completes. A folder that does not open is still a failure.
bool SyncFolder(const std::filesystem::path& folder, std::string* why) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(L".") : folder;
  const HANDLE h = CreateFileW(dir.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    *why = Why(folder, "cannot be opened to sync");
    return false;
  }
  CloseHandle(h);
  return true;
}

InFile::~InFile() {
  if (m_fd >= 0) _close(m_fd);
}

bool InFile::Open(const std::filesystem::path& path) {
  m_fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (m_fd < 0) return false;
  struct _stat64 st {};
  if (_fstat64(m_fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    _close(m_fd);
    m_fd = -1;
    return false;
  }
  m_size = static_cast<uint64_t>(st.st_size);
  return true;
}

// A read at an offset of its own (ReadFile with the offset given), so that
// threads may share the file as they share a descriptor with pread.
int64_t InFile::ReadAt(uint64_t offset, void* data, size_t size) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(m_fd));
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD take = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
    DWORD got = 0;
    if (!ReadFile(h, p + done, take, &got, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

}  // namespace vamor::recovery
