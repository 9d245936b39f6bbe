// The recovery's file operations on Windows: the run-time's descriptors on
// wide paths, FlushFileBuffers for the sync.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "recovery/file_io_system.h"

namespace vamor::recovery::system_files {

int OpenNew(const std::filesystem::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int64_t WriteSome(int fd, const void* data, size_t size) {
  const unsigned take = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  const int n = _write(fd, data, take);
  if (n == 0) errno = ENOSPC;
  return n > 0 ? n : -1;
}

bool Sync(int fd) { return _commit(fd) == 0; }

bool Close(int fd) { return _close(fd) == 0; }

int OpenRegular(const std::filesystem::path& path, uint64_t* size) {
  const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return -1;
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

// A read at an offset of its own (ReadFile with the offset given), so that
// threads may share the file as they share a descriptor with pread.
int64_t ReadSomeAt(int fd, void* data, size_t size, uint64_t offset) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD take = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(h, data, take, &got, &where)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

// Windows has no sync of a folder's entries that a program can ask for
// everywhere; the renames before it are MoveFileExW's, which the system
// completes. A folder that does not open is still a failure.
const char* SyncFolderEntries(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(L".") : folder;
  const HANDLE h = CreateFileW(dir.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return "cannot be opened to sync";
  }
  CloseHandle(h);
  return nullptr;
}

}  // namespace vamor::recovery::system_files
