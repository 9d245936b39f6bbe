// What the host-program tests share: the DLL loaded the way an accounting
// program loads it, stdcall pointer types, and a stack-balance check.
#pragma once

#include <windows.h>

#include <string>

namespace host {

using FolderDialogFn = int(WINAPI*)(HWND, const char*, UINT, char*);
using XzmlDialogFn = int(WINAPI*)(HWND, char*);
using ShowCalendarFn = int(WINAPI*)(int, int);
using VamorZipFn = int(WINAPI*)(const char*, const char*, int, const char*, int);
using VamorUnZipFn = int(WINAPI*)(const char*, const char*, const char*, int);
using ScrambleFn = int(WINAPI*)(int, const char*, char*);
using ZwDosToWinFn = int(WINAPI*)(const char*);

// VamorPub.dll next to the test program, loaded once per test program.
HMODULE Dll();
FARPROC Export(const char* name);

template <typename Fn>
Fn Get(const char* name) {
  // Through void*: FARPROC and Fn are both plain function pointers.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(Export(name)));
}

// Calls fn with the given 32-bit arguments pushed right to left and returns
// its result; *stackDelta receives ESP after the call minus ESP before the
// pushes (0 when the callee removed exactly its arguments).
extern "C" int CallCheckingStack(FARPROC fn, const DWORD* args, int count, int* stackDelta);

// Directory of the test program (ends in a backslash).
std::string ProgramDir();

}  // namespace host
