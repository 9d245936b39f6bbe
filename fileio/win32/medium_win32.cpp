// The removable medium on Windows: a drive's root folder ("A:\"), looked
// at through the wide API. GetVolumeInformationW tells whether a disk is in
// the drive (an empty drive answers ERROR_NOT_READY), its serial number and
// volume label (the disk's identity) and whether the volume is read-only;
// a write-protected disk that does not say so is found by a probe file;
// GetDiskFreeSpaceExW gives the room. The small files a disk carries are
// read and written over the wide API as on POSIX.
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "fileio/leftovers.h"
#include "fileio/medium.h"
#include "fileio/win32/win_error.h"
#include "platform/console.h"

namespace vamor::fileio {
namespace {

// The failures that mean no disk is in the drive (or none that can be read).
bool NoDiskIn(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_VOLUME:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_INVALID_PARAMETER:
      return true;
    default:
      return false;
  }
}

bool WriteProtected(DWORD error) {
  return error == ERROR_WRITE_PROTECT || error == ERROR_ACCESS_DENIED;
}

// FNV-1a over the label's UTF-16 units: two disks with one serial number
// but other labels are other disks.
uint64_t LabelDigest(const wchar_t* label) {
  uint64_t h = 1469598103934665603ULL;
  for (; *label; ++label) {
    h ^= static_cast<uint16_t>(*label);
    h *= 1099511628211ULL;
  }
  return h;
}

// Whether a file can be made at the drive's root: a write-protected disk
// refuses it. The probe carries this run's tag and goes on close.
bool RefusesWrites(const std::wstring& root) {
  const std::wstring probe = root + platform::WideFromUtf8(".vamor-probe-" + TagOf(ThisRun()) + "-000000");
  const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WriteProtected(GetLastError());
  CloseHandle(h);
  return false;
}

}  // namespace

std::string DriveRootOf(const std::string& path, std::string* rest) {
  *rest = path;
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return "";
  size_t after = 2;
  if (path.size() > 2 && (path[2] == '\\' || path[2] == '/')) after = 3;
  *rest = path.substr(after);
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))) + ":\\";
}

bool IsRemovableDrive(const std::string& root) {
  return GetDriveTypeW(platform::WideFromUtf8(root).c_str()) == DRIVE_REMOVABLE;
}

MediumState LookAtMedium(const std::string& mountPoint) {
  MediumState m;
  std::string rest;
  const std::string root = DriveRootOf(mountPoint, &rest);
  if (root.empty() || !rest.empty()) {
    m.error = {"look at", mountPoint, std::make_error_code(std::errc::not_a_directory)};
    return m;
  }
  const std::wstring wide = platform::WideFromUtf8(root);
  wchar_t label[MAX_PATH + 1] = {};
  DWORD serial = 0;
  DWORD longest = 0;
  DWORD flags = 0;
  // No dialog of the system's for an empty drive: its error comes back.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const BOOL looked = GetVolumeInformationW(wide.c_str(), label, MAX_PATH + 1, &serial, &longest, &flags, nullptr, 0);
  const DWORD error = looked ? 0 : GetLastError();
  ULARGE_INTEGER free{};
  ULARGE_INTEGER total{};
  const BOOL sized = looked && GetDiskFreeSpaceExW(wide.c_str(), &free, &total, nullptr);
  const DWORD sizeError = sized ? 0 : GetLastError();
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  const BOOL clustered =
      sized && GetDiskFreeSpaceW(wide.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters);
  SetErrorMode(mode);
  if (!looked) {
    if (!NoDiskIn(error)) m.error = {"look at", root, CodeOf(error)};
    return m;
  }
  if (!sized) {
    if (!NoDiskIn(sizeError)) m.error = {"look at", root, CodeOf(sizeError)};
    return m;
  }
  m.present = true;
  m.identity = {static_cast<uint64_t>(serial), LabelDigest(label)};
  m.readOnly = (flags & FILE_READ_ONLY_VOLUME) != 0 || RefusesWrites(wide);
  m.available = static_cast<int64_t>(free.QuadPart);
  const int64_t unit = clustered ? static_cast<int64_t>(sectorsPerCluster) * bytesPerSector : 0;
  m.block = unit > 0 ? unit : 512;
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
