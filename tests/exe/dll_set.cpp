// A host of VamorPub.dll for the cross-platform sets: the DLL backs up a
// folder's files or restores a set into a folder, as the accounting
// package calls it (ANSI paths, the system's code page).
//   dll_set zip SOURCE_DIR ARCHIVE
//   dll_set unzip ARCHIVE TARGET_DIR
// Prints the result code; exits 0 when it is 0.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

using ZipFn = int(WINAPI*)(LPCSTR, LPCSTR, int, LPCSTR, int);
using UnZipFn = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, int);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dll_set zip SOURCE_DIR ARCHIVE | unzip ARCHIVE TARGET_DIR\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA("VamorPub.dll");
  if (!dll) {
    std::fprintf(stderr, "dll_set: VamorPub.dll cannot be loaded (%lu)\n", GetLastError());
    return 2;
  }
  int result = 0;
  if (std::strcmp(argv[1], "zip") == 0) {
    const auto zip = reinterpret_cast<ZipFn>(reinterpret_cast<void*>(GetProcAddress(dll, "VamorZip")));
    result = zip(argv[2], argv[3], 1440, "dll_set", 1);
  } else {
    const auto unzip = reinterpret_cast<UnZipFn>(reinterpret_cast<void*>(GetProcAddress(dll, "VamorUnZip")));
    result = unzip(argv[2], argv[3], "dll_set", 1);
  }
  std::printf("%d\n", result);
  FreeLibrary(dll);
  return result == 0 ? 0 : 1;
}
