// The removable medium on Windows: the disk road (--span) is refused there
// before it looks at any medium (tools/span.cpp), so LookAtMedium says the
// road is not supported; the small files a disk carries are read and
// written over the wide API as on POSIX.
#include <windows.h>

#include <string>
#include <vector>

#include "fileio/medium.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {

MediumState LookAtMedium(const std::string& mountPoint) {
  MediumState m;
  m.error = {"look at", mountPoint, std::make_error_code(std::errc::not_supported)};
  return m;
}

int64_t SpaceTaken(int64_t size, int64_t block) {
  if (block <= 0) block = 1;
  return (size + block - 1) / block * block;
}

FileError ReadSmallFile(const std::string& path, size_t limit, std::string* text) {
  const HANDLE h = CreateFileW(platform::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {"read", path, LastWinError()};
  text->clear();
  std::vector<char> buffer(4096);
  FileError failed;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      failed = {"read", path, LastWinError()};
      break;
    }
    if (got == 0) break;
    text->append(buffer.data(), got);
    if (text->size() > limit) {
      failed = {"read", path, std::make_error_code(std::errc::file_too_large)};
      break;
    }
  }
  CloseHandle(h);
  return failed;
}

FileError WriteFileSynced(const std::string& path, const std::string& text) {
  const HANDLE h = CreateFileW(platform::WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {"write", path, LastWinError()};
  DWORD written = 0;
  FileError failed;
  if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size()) {
    failed = {"write", path, LastWinError()};
  } else if (!FlushFileBuffers(h)) {
    failed = {"sync", path, LastWinError()};
  }
  CloseHandle(h);
  return failed;
}

}  // namespace vamor::fileio
