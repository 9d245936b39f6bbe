// The file layer's files on Windows, through the wide API: what a path is
// (a junction or a symbolic link is a link, never followed unless asked),
// listings, moves with MoveFileExW (write-through), syncs with
// FlushFileBuffers, the read-only attribute as the mode's write bits.
// Descriptors are the C run-time's, in binary mode.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// The layer's CopyFile (files.h), not the system's macro for CopyFileW.
#undef CopyFile

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/paths.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {
namespace {

using platform::WidePath;

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) _close(fd);
  }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100 ns ticks since 1601 between the two epochs.
constexpr int64_t kTicksTo1970 = 116444736000000000LL;

int64_t SecondsOf(const FILETIME& t) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  // Whole seconds, rounded down also before 1970.
  const int64_t since = ticks - kTicksTo1970;
  return since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
}

HANDLE OpenForStatus(const std::string& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The path the system resolves an open handle to ("\\?\C:\..."); empty
// when it cannot tell.
std::wstring FinalPathOf(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, &path[0], static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);
  }
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Whether the handle h, opened at path without following a reparse point,
// is a file of another folder or name than the entry path names: a link
// that the system does not mark as a reparse point. (Wine shows a Unix
// symbolic link so, and a move or a removal by its name then acts on the
// file it points to.) The entry's own folder is resolved the same way, so
// that links above it do not count; a short (8.3) spelling of the name is
// the name the folder holds.
bool LeadsElsewhere(HANDLE h, const std::string& path) {
  const std::string leaf = BaseName(path);
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  const std::wstring final = FinalPathOf(h);
  const size_t cut = final.find_last_of(L'\\');
  if (cut == std::wstring::npos) return false;
  const Handle parent{OpenForStatus(DirName(path), true)};
  if (!parent.ok()) return false;
  std::wstring folder = FinalPathOf(parent.h);
  if (folder.empty()) return false;
  if (folder.back() == L'\\') folder.pop_back();
  if (!SameName(final.substr(0, cut), folder)) return true;
  const std::wstring finalLeaf = final.substr(cut + 1);
  if (SameName(finalLeaf, platform::WideFromUtf8(leaf))) return false;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(WidePath(path).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return !SameName(finalLeaf, found.cFileName);
}

// What the open handle is; followed tells whether a reparse point was
// followed, path where it was opened.
FileStatus FromHandle(HANDLE h, bool followed, const std::string& path) {
  FileStatus s;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    // A console, a pipe or a device has no file information.
    switch (GetFileType(h)) {
      case FILE_TYPE_CHAR: s.kind = FileKind::kCharDevice; return s;
      case FILE_TYPE_PIPE: s.kind = FileKind::kFifo; return s;
      default: s.kind = FileKind::kOther; return s;
    }
  }
  const DWORD a = info.dwFileAttributes;
  if (!followed && ((a & FILE_ATTRIBUTE_REPARSE_POINT) || LeadsElsewhere(h, path))) {
    s.kind = FileKind::kSymlink;
  } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
    s.kind = FileKind::kDirectory;
  } else if (GetFileType(h) == FILE_TYPE_CHAR) {
    s.kind = FileKind::kCharDevice;
  } else {
    s.kind = FileKind::kRegular;
  }
  s.size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  s.device = info.dwVolumeSerialNumber;
  s.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const unsigned exec = s.kind == FileKind::kDirectory ? 0111 : 0;
  // Windows keeps no permission bits: the mode a new file or folder gets
  // under the creation mask, without its write bits when read-only.
  s.mode = (((a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666) | exec) & ~CreationMask();
  s.mtime = SecondsOf(info.ftLastWriteTime);
  return s;
}

// Every entry of dir but "." and "..": name, and whether it is a folder
// that is not a link.
FileError ListEntries(const std::string& dir, std::vector<std::pair<std::string, bool>>* entries) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(WidePath(JoinPath(dir.empty() ? "." : dir, "*")).c_str(), FindExInfoBasic,
                                       &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};  // an empty root
    return {"list", dir, CodeOf(error)};
  }
  do {
    if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    entries->emplace_back(platform::Utf8FromWide(data.cFileName, std::wcslen(data.cFileName)), folder);
  } while (FindNextFileW(find, &data));
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) return {"list", dir, CodeOf(error)};
  return {};
}

FileError FlushPath(const std::string& path, DWORD flags, const char* doing) {
  const Handle h{CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             flags, nullptr)};
  if (!h.ok()) {
    const DWORD error = GetLastError();
    // A read-only file, or a folder the system will not open for writing:
    // what was written to it went through a handle of its own, and the
    // moves are write-through.
    if (error == ERROR_ACCESS_DENIED) return {};
    return {doing, path, CodeOf(error)};
  }
  if (!FlushFileBuffers(h.h)) {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED || error == ERROR_NOT_SUPPORTED) return {};
    return {doing, path, CodeOf(error)};
  }
  return {};
}

int OpenCrt(const std::string& path, int flags) {
  return _wopen(WidePath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

}  // namespace

FileStatus StatusOf(const std::string& path, bool follow) {
  const Handle h{OpenForStatus(path, follow)};
  if (!h.ok()) {
    FileStatus missing;
    missing.error = {"look at", path, LastWinError()};
    return missing;
  }
  FileStatus s = FromHandle(h.h, follow, path);
  return s;
}

FileError ListNames(const std::string& dir, std::vector<std::string>* names) {
  std::vector<std::pair<std::string, bool>> entries;
  if (FileError failed = ListEntries(dir, &entries); failed.failed()) return failed;
  for (auto& e : entries) names->push_back(e.first);
  return {};
}

FileError ListTarget(const std::string& dir, std::vector<std::string>* files, std::set<std::string>* folders) {
  std::vector<std::pair<std::string, bool>> entries;
  if (FileError failed = ListEntries(dir, &entries); failed.failed()) return failed;
  for (auto& e : entries) {
    if (e.second) {
      folders->insert(e.first);
    } else {
      files->push_back(e.first);
    }
  }
  return {};
}

FileError Move(const std::string& from, const std::string& to) {
  if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return {"move", from, LastWinError()};
}

FileError SyncFile(const std::string& path) { return FlushPath(path, FILE_FLAG_OPEN_REPARSE_POINT, "sync"); }

FileError SyncFolder(const std::string& dir) {
  return FlushPath(dir.empty() ? "." : dir, FILE_FLAG_BACKUP_SEMANTICS, "sync the folder");
}

FileError RemoveFile(const std::string& path, bool missingOk) {
  if (DeleteFileW(WidePath(path).c_str())) return {};
  const DWORD error = GetLastError();
  if (missingOk && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) return {};
  return {"remove", path, CodeOf(error)};
}

// Windows keeps one permission of its own: the read-only attribute, set
// when the mode has no write bit.
FileError SetMode(const std::string& path, unsigned mode) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {"change the mode of", path, LastWinError()};
  const DWORD wanted =
      (mode & 0222) ? (attributes & ~FILE_ATTRIBUTE_READONLY) : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted != attributes && !SetFileAttributesW(wide.c_str(), wanted)) {
    return {"change the mode of", path, LastWinError()};
  }
  return {};
}

std::string AsOnDisk(const std::string& path) {
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW(WidePath(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return path;
  FindClose(h);
  const std::string name = platform::Utf8FromWide(found.cFileName);
  const std::string base = BaseName(path);
  if (name.size() != base.size() || base.find_first_of("*?") != std::string::npos) return path;
  return path.substr(0, path.size() - base.size()) + name;
}

// The volume's serial number: Windows mounts no folder over another
// without a reparse point, which the commands treat as a link.
bool SameMount(const std::string& a, const std::string& b) {
  const FileStatus x = StatusOf(a, true);
  const FileStatus y = StatusOf(b, true);
  return x.exists() && y.exists() && x.device == y.device;
}

// Windows has no swap of two names in one step.
FileError Exchange(const std::string& a, const std::string&) {
  return {"exchange", a, std::make_error_code(std::errc::not_supported)};
}

FileError PlaceFolder(const std::string& from, const std::string& to) {
  if (FileError synced = SyncFolder(from); synced.failed()) return synced;
  // Without MOVEFILE_REPLACE_EXISTING: a name that is taken fails the move.
  if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return {"move", from, LastWinError()};
  }
  return SyncFolder(DirName(to));
}

FileError SetModifiedTime(const std::string& path, int64_t seconds) {
  const Handle h{CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!h.ok()) return {"set the time of", path, LastWinError()};
  const uint64_t ticks = static_cast<uint64_t>(seconds * 10000000 + kTicksTo1970);
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The access and creation times stay as they are.
  if (!SetFileTime(h.h, nullptr, nullptr, &t)) return {"set the time of", path, LastWinError()};
  return {};
}

// Windows has no creation mask: new files get what a umask of 022 gives.
unsigned CreationMask() { return 022; }

std::error_code WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const unsigned take = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = _write(fd, data, take);
    if (n < 0) return LastError();
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

FileError CopyBetween(int in, const std::string& inPath, int out, const std::string& outPath) {
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const int got = _read(in, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) return {"read", inPath, LastError()};
    if (got == 0) return {};
    if (const std::error_code e = WriteAll(out, buffer.data(), static_cast<size_t>(got))) return {"write", outPath, e};
  }
}

FileError CopyFile(const std::string& from, const std::string& to) {
  const Descriptor in{OpenCrt(from, _O_RDONLY)};
  if (in.fd < 0) return {"read", from, LastError()};
  return CopyInto(in.fd, from, to);
}

FileError CopyOut(const std::string& from, int out, const std::string& outPath) {
  const Descriptor in{OpenCrt(from, _O_RDONLY)};
  if (in.fd < 0) return {"read", from, LastError()};
  return CopyBetween(in.fd, from, out, outPath);
}

FileError CopyInto(int in, const std::string& from, const std::string& to) {
  Descriptor out{OpenCrt(to, _O_WRONLY | _O_CREAT | _O_TRUNC)};
  if (out.fd < 0) return {"write", to, LastError()};
  if (FileError failed = CopyBetween(in, from, out.fd, to); failed.failed()) return failed;
  const int fd = out.fd;
  out.fd = -1;
  if (_close(fd) != 0) return {"write", to, LastError()};
  return {};
}

FILE* OpenNew(const std::string& path) {
  const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = CodeOf(GetLastError()).value();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

bool IsTerminal(int fd) { return platform::IsConsole(fd); }

bool NamesAreBytes() { return false; }

SourceFile::~SourceFile() { Close(); }

bool SourceFile::Open(const std::string& path, bool follow) {
  Close();
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    m_error = {"read", path, LastWinError()};
    return false;
  }
  m_status = FromHandle(h, follow, path);
  m_fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (m_fd < 0) {
    m_error = {"read", path, LastError()};
    CloseHandle(h);
    return false;
  }
  return true;
}

// ReadFile itself: the run-time's _read stops for good at the first end it
// meets, and a file still being written (a volume hashed as it grows) gains
// bytes after that.
long SourceFile::Read(uint8_t* to, size_t size) {
  const DWORD take = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(m_fd)), to, take, &got, nullptr)) return static_cast<long>(got);
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
  m_error = {"read", "", CodeOf(error)};
  return -1;
}

void SourceFile::Close() {
  if (m_fd >= 0) _close(m_fd);
  m_fd = -1;
}

bool SetMayExist(const std::string& base) {
  const std::string folder = DirName(base);
  const std::string name = BaseName(base);
  std::vector<std::pair<std::string, bool>> entries;
  const FileError listed = ListEntries(folder, &entries);
  for (const auto& e : entries) {
    const std::string& entry = e.first;
    if (entry.size() != name.size() + 4 || _strnicmp(entry.c_str(), name.c_str(), name.size()) != 0 ||
        entry[name.size()] != '.') {
      continue;
    }
    const std::string extension = entry.substr(name.size() + 1);
    if (extension == "001" || _stricmp(extension.c_str(), "VXC") == 0) return true;
  }
  return listed.failed() && listed.code != std::errc::no_such_file_or_directory;
}

FileError CheckReadable(const std::string& path) {
  // Access rights are the open's to decide here.
  SourceFile file;
  if (file.Open(path, true)) return {};
  return file.error();
}

}  // namespace vamor::fileio
