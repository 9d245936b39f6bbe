// The eight exports: undecorated stdcall names (see exports.def). Each one
// catches everything at its boundary; nothing is thrown to the host.
#include <windows.h>

#include "archive/backup.h"
#include "dosconv/dos_to_win.h"
#include "scrambler/scrambler.h"
#include "windows/dialogs/dialogs.h"
#include "windows/frame/module_state.h"
#include "windows/frame/ui_bindings.h"

#define VAMOR_EXPORT extern "C" __declspec(dllexport) int WINAPI

// The module's fixed storage, constructed at load and destroyed at unload.
static vamor::ModuleState moduleState;

template <typename Call>
static int Guarded(Call call) {
  try {
    vamor::BindWin32Ui();
    return call();
  } catch (...) {
    // Out of memory inside a string operation, or anything else unforeseen.
    return 0;
  }
}

VAMOR_EXPORT FolderDialog(HWND owner, const char* title, UINT flags, char* path) {
  return Guarded([&] { return vamor::FolderDialog(moduleState.folderBrowser, owner, title, flags, path); });
}

VAMOR_EXPORT XzmlDialog(HWND owner, char* path) {
  return Guarded([&] { return vamor::XzmlDialog(moduleState.folderBrowser, owner, path); });
}

VAMOR_EXPORT ShowCalendar(int unused1, int unused2) {
  return Guarded([&] { return vamor::ShowCalendar(unused1, unused2); });
}

VAMOR_EXPORT VamorZip(const char* pszSource, const char* pszArchive, int nVolumeSize,
                      const char* pszLabel, int nMode) {
  return Guarded(
      [&] { return vamor::VamorZip({moduleState.archive}, pszSource, pszArchive, nVolumeSize, pszLabel, nMode); });
}

VAMOR_EXPORT VamorUnZip(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode) {
  return Guarded([&] { return vamor::VamorUnZip({moduleState.archive}, pszArchive, pszTarget, pszLabel, nMode); });
}

VAMOR_EXPORT Encrypt(int mode, const char* source, char* destination) {
  return Guarded([&] { return vamor::Encrypt(mode, source, destination); });
}

VAMOR_EXPORT Decrypt(int mode, const char* source, char* destination) {
  return Guarded([&] { return vamor::Decrypt(mode, source, destination); });
}

VAMOR_EXPORT ZwDosToWin(const char* pszBasePath) {
  return Guarded([&] { return vamor::ZwDosToWin(pszBasePath); });
}
