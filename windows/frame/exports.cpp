// The eight exports: undecorated stdcall names (see exports.def). Each one
// catches everything at its boundary; nothing is thrown to the host.
#include <windows.h>

#include "archive/backup_writer.h"
#include "archive/restore_reader.h"
#include "archive/result_codes.h"
#include "dosconv/dos_to_win.h"
#include "scrambler/scrambler.h"
#include "windows/dialogs/dialogs.h"
#include "windows/frame/module_state.h"
#include "windows/frame/ui_bindings.h"

#define VAMOR_EXPORT extern "C" __declspec(dllexport) int WINAPI

// The module's fixed storage, constructed at load and destroyed at unload.
static vamor::ModuleState moduleState;

// The context of a backup-pair call: the module's storage, the message
// boxes and the progress window.
static vamor::ArchiveContext ArchiveCall() {
  return {moduleState.archive, vamor::Win32Events(), vamor::Win32Progress()};
}

// Out of memory inside a string operation, or anything else unforeseen,
// ends the call with failure: 0 for a dialog (nothing chosen), -99 for the
// backup pair and the DOS conversion, never a result that reads as success.
template <typename Call>
static int Guarded(int failure, Call call) {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

// The scrambler always returns 0; after something unforeseen its destination
// holds an empty text rather than part of one.
template <typename Call>
static int GuardedText(char* destination, Call call) {
  try {
    return call();
  } catch (...) {
    if (destination) destination[0] = '\0';
    return 0;
  }
}

VAMOR_EXPORT FolderDialog(HWND owner, const char* title, UINT flags, char* path) {
  return Guarded(0, [&] { return vamor::FolderDialog(moduleState.folderBrowser, owner, title, flags, path); });
}

VAMOR_EXPORT XzmlDialog(HWND owner, char* path) {
  return Guarded(0, [&] { return vamor::XzmlDialog(moduleState.folderBrowser, owner, path); });
}

VAMOR_EXPORT ShowCalendar(int unused1, int unused2) {
  return Guarded(0, [&] { return vamor::ShowCalendar(unused1, unused2); });
}

VAMOR_EXPORT VamorZip(const char* pszSource, const char* pszArchive, int nVolumeSize,
                      const char* pszLabel, int nMode) {
  return Guarded(vamor::kResultUnforeseen, [&] {
    return vamor::VamorZip(ArchiveCall(), pszSource, pszArchive, nVolumeSize, pszLabel, nMode);
  });
}

VAMOR_EXPORT VamorUnZip(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode) {
  return Guarded(vamor::kResultUnforeseen, [&] {
    return vamor::VamorUnZip(ArchiveCall(), pszArchive, pszTarget, pszLabel, nMode);
  });
}

VAMOR_EXPORT Encrypt(int mode, const char* source, char* destination) {
  return GuardedText(destination, [&] { return vamor::Encrypt(mode, source, destination); });
}

VAMOR_EXPORT Decrypt(int mode, const char* source, char* destination) {
  return GuardedText(destination, [&] { return vamor::Decrypt(mode, source, destination); });
}

VAMOR_EXPORT ZwDosToWin(const char* pszBasePath) {
  return Guarded(vamor::kResultUnforeseen, [&] { return vamor::ZwDosToWin({vamor::Win32Events()}, pszBasePath); });
}
