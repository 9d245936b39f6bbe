// Path pieces on Windows: '\' and '/' both separate, a drive ("C:") and a
// UNC share ("\\server\share") are roots; folders made through the wide API.
#include <windows.h>

#include <cerrno>
#include <string>

#include "fileio/file_error.h"
#include "fileio/paths.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the root of path: "C:\" 3, "C:" 2, "\" 1, "\\server\share\" all of it, 0 for none.
size_t RootLength(const std::string& path) {
  // "C:a" has root 2, as it is relative to the current folder of drive C.
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // In "\\server\share\x" the first search stops at 8, after the server, and the second at 14,
    // after the share, so the root is 15 long.
    size_t at = path.find_first_of("\\/", 2);
    if (at == std::string::npos) return path.size();
    at = path.find_first_of("\\/", at + 1);
    return at == std::string::npos ? path.size() : at + 1;
  }
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace

std::error_code LastError() { return {errno, std::generic_category()}; }

// Turns a Windows error into an errno value of the generic category, so that callers can compare
// it with std::errc as on POSIX. Several errors may share one value, and one not listed becomes
// EIO.
std::error_code CodeOf(DWORD error) {
  int e = EIO;
  switch (error) {
    case ERROR_SUCCESS: return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: e = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: e = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: e = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: e = ENOSPC; break;
    case ERROR_NOT_SAME_DEVICE: e = EXDEV; break;
    case ERROR_DIR_NOT_EMPTY: e = ENOTEMPTY; break;
    case ERROR_DIRECTORY: e = ENOTDIR; break;
    case ERROR_WRITE_PROTECT: e = EROFS; break;
    case ERROR_FILENAME_EXCED_RANGE: e = ENAMETOOLONG; break;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: e = EINVAL; break;
    case ERROR_NOT_READY: e = ENXIO; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: e = ENOMEM; break;
    case ERROR_CANT_RESOLVE_FILENAME: e = ELOOP; break;
    default: break;
  }
  return {e, std::generic_category()};
}

// To be called straight after the failing call, before another API call changes the last error.
std::error_code LastWinError() { return CodeOf(GetLastError()); }

std::string DirName(const std::string& path) {
  const size_t root = RootLength(path);
  const size_t slash = path.find_last_of("\\/");
  // A separator inside the root does not split it: "C:\a" gives "C:\", "C:a" gives "C:" and a
  // plain "a" gives ".".
  if (slash == std::string::npos || slash < root) return root > 0 ? path.substr(0, root) : ".";
  if (slash + 1 == root) return path.substr(0, root);
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t root = RootLength(path);
  if (slash == std::string::npos) return path.substr(root);
  // The later of the two starts wins, so "\\server\share" gives an empty name, not "share".
  return path.substr(slash + 1 > root ? slash + 1 : root);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // "C:" takes no separator: "C:x" lies in the drive's current folder, "C:\x" in its root.
  if (dir.empty() || IsSeparator(dir.back()) || (dir.size() == 2 && dir[1] == ':')) return dir + name;
  return dir + "\\" + name;
}

std::string TempParent() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  // A length above MAX_PATH is the size the buffer would need, and the path was not written.
  if (length == 0 || length > MAX_PATH) return ".";
  std::string dir = platform::Utf8FromWide(path, length);
  // "C:\Temp\" loses its last separator, but "C:\" keeps it, since "C:" would mean another folder.
  if (dir.size() > RootLength(dir) && IsSeparator(dir.back())) dir.pop_back();
  return dir;
}

// Makes dir and its missing parents, outermost first. Each folder made here is added to made, if
// given, also when a later one fails; those already there are not.
std::error_code MakeFolders(const std::string& dir, std::vector<std::string>* made) {
  if (dir.empty() || dir == "." || dir.size() <= RootLength(dir)) return {};
  const DWORD attributes = GetFileAttributesW(platform::WidePath(dir).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
  }
  const std::string parent = DirName(dir);
  // A path that is its own parent would recurse without end.
  if (parent != dir) {
    if (const std::error_code e = MakeFolders(parent, made)) return e;
  }
  if (CreateDirectoryW(platform::WidePath(dir).c_str(), nullptr)) {
    if (made) made->push_back(dir);
    return {};
  }
  // Kept before the second look at the attributes, which may overwrite it.
  const DWORD error = GetLastError();
  // Made meanwhile by someone else: there all the same.
  const DWORD now = GetFileAttributesW(platform::WidePath(dir).c_str());
  if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return CodeOf(error);
}

MadeFolders::~MadeFolders() {
  // Backwards, so that inner folders go before the ones holding them. A folder that has since been
  // filled is not empty and stays.
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) RemoveDirectoryW(platform::WidePath(*it).c_str());
}

}  // namespace vamor::fileio
