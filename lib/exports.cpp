// The exports of libvamorpub.so. Each one catches everything at its
// boundary, as the DLL's do; nothing is thrown to the host.
#include "vamorpub.h"

#include "archive/backup.h"
#include "dosconv/dos_to_win.h"
#include "lib/host_ui.h"
#include "scrambler/scrambler.h"

#define VAMORPUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module's fixed storage of the backup pair: the codec's buffers and
// table, one set of counters.
vamor::ArchiveStorage archiveStorage;

// Result of an archive call that met something unforeseen (out of memory).
constexpr int kUnforeseen = -99;

template <typename Call>
int Guarded(int failure, Call call) {
  try {
    vamor::lib::BindHostUi();
    return call();
  } catch (...) {
    return failure;
  }
}

}  // namespace

VAMORPUB_EXPORT int VamorZip(const char* pszSource, const char* pszArchive, int nVolumeSize, const char* pszLabel,
                             int nMode) {
  return Guarded(kUnforeseen, [&] {
    return vamor::VamorZip({archiveStorage}, pszSource, pszArchive, nVolumeSize, pszLabel, nMode);
  });
}

VAMORPUB_EXPORT int VamorUnZip(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode) {
  return Guarded(kUnforeseen,
                 [&] { return vamor::VamorUnZip({archiveStorage}, pszArchive, pszTarget, pszLabel, nMode); });
}

VAMORPUB_EXPORT int Encrypt(int mode, const char* source, char* destination) {
  return Guarded(0, [&] { return vamor::Encrypt(mode, source, destination); });
}

VAMORPUB_EXPORT int Decrypt(int mode, const char* source, char* destination) {
  return Guarded(0, [&] { return vamor::Decrypt(mode, source, destination); });
}

VAMORPUB_EXPORT int ZwDosToWin(const char* pszBasePath) {
  return Guarded(kUnforeseen, [&] { return vamor::ZwDosToWin(pszBasePath); });
}

VAMORPUB_EXPORT void VamorSetMessageHandler(VamorMessageHandler handler, void* context) {
  vamor::lib::SetHostMessages(handler, context);
}

VAMORPUB_EXPORT void VamorSetProgressHandler(VamorProgressHandler handler, void* context) {
  vamor::lib::SetHostProgress(handler, context);
}
