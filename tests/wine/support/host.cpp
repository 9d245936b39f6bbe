/*
 * Finds VamorPub.dll beside the test program, loads it on first use and looks up its exports,
 * recording a test failure and returning null when a step fails.
 */
#include "support/host.h"

#include <gtest/gtest.h>

namespace host {

HMODULE Dll() {
  // The initializer runs once, so a failed load is reported once and later calls quietly get the
  // same null.
  static HMODULE dll = [] {
    HMODULE m = LoadLibraryA((ProgramDir() + "VamorPub.dll").c_str());
    if (!m) ADD_FAILURE() << "LoadLibraryA(VamorPub.dll) failed: " << GetLastError();
    return m;
  }();
  return dll;
}

FARPROC Export(const char* name) {
  FARPROC p = GetProcAddress(Dll(), name);
  if (!p) ADD_FAILURE() << "GetProcAddress(" << name << ") failed";
  return p;
}

std::string ProgramDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

}  // namespace host
