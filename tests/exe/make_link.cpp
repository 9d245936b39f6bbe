// Makes a link as Windows programs do, for the tests of what vamor.exe
// does with one in a source folder:
//   make_link junction LINK TARGET   a junction: a new folder LINK given a
//                                    mount-point reparse point to the folder
//                                    TARGET (FSCTL_SET_REPARSE_POINT)
//   make_link file LINK TARGET       a symbolic link to a file
//   make_link folder LINK TARGET     a symbolic link to a folder
//                                    (CreateSymbolicLinkW, unprivileged)
// TARGET is a full path. Status 0 when made; 1 with the system's error
// code on standard error when the system would not make it, or said it
// did and nothing is there.
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

namespace {

// The mount-point layout of REPARSE_DATA_BUFFER (ntifs.h, not in the
// user-mode headers).
struct MountPointReparse {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  wchar_t paths[1];
};

DWORD MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return GetLastError();
  const std::wstring substitute = L"\\??\\" + target;
  const size_t pathBytes = (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(MountPointReparse, paths) + pathBytes);
  auto* r = reinterpret_cast<MountPointReparse*>(buffer.data());
  r->tag = IO_REPARSE_TAG_MOUNT_POINT;
  r->dataLength = static_cast<WORD>(buffer.size() - offsetof(MountPointReparse, substituteOffset));
  r->substituteOffset = 0;
  r->substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  r->printOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  r->printLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
  std::memcpy(r->paths, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(r->paths + substitute.size() + 1, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  const HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    RemoveDirectoryW(link.c_str());
    return error;
  }
  DWORD returned = 0;
  const BOOL set = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                   nullptr, 0, &returned, nullptr);
  const DWORD error = set ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  if (!set) RemoveDirectoryW(link.c_str());
  return error;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4) {
    std::fprintf(stderr, "usage: make_link junction|file|folder LINK TARGET\n");
    return 2;
  }
  const std::wstring kind = argv[1];
  DWORD error = ERROR_INVALID_PARAMETER;
  if (kind == L"junction") {
    error = MakeJunction(argv[2], argv[3]);
  } else if (kind == L"file" || kind == L"folder") {
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (kind == L"folder" ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    error = CreateSymbolicLinkW(argv[2], argv[3], flags) ? ERROR_SUCCESS : GetLastError();
    // (Wine 8 answers success and makes nothing.)
    if (error == ERROR_SUCCESS && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) {
      std::fprintf(stderr, "make_link: %ls reported made, but %ls is not there\n", kind.c_str(), argv[2]);
      return 1;
    }
  }
  if (error != ERROR_SUCCESS) {
    std::fprintf(stderr, "make_link: %ls not made: error %lu\n", kind.c_str(), error);
    return 1;
  }
  return 0;
}
