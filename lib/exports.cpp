// The exports of libvamorpub.so. Each one catches everything at its
// boundary, as the DLL's do; nothing is thrown to the host.
#include "vamorpub.h"

#include "archive/backup_writer.h"
#include "archive/restore_reader.h"
#include "archive/result_codes.h"
#include "dosconv/dos_to_win.h"
#include "lib/host_ui.h"
#include "scrambler/scrambler.h"

#define VAMORPUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module's fixed storage of the backup pair: the codec's buffers and
// table, one set of counters.
vamor::ArchiveStorage archiveStorage;

vamor::ArchiveContext ArchiveCall() {
  return {archiveStorage, vamor::lib::HostEvents(), vamor::lib::HostProgressUi()};
}

// An archive or conversion call that meets something unforeseen (out of
// memory) fails with the code kept for that.
template <typename Call>
int Guarded(Call call) {
  try {
    return call();
  } catch (...) {
    return vamor::kResultUnforeseen;
  }
}

// The scrambler always returns 0; after something unforeseen its destination
// holds an empty text rather than part of one.
template <typename Call>
int GuardedText(char* destination, Call call) {
  try {
    return call();
  } catch (...) {
    if (destination) destination[0] = '\0';
    return 0;
  }
}

}  // namespace

VAMORPUB_EXPORT int VamorZip(const char* pszSource, const char* pszArchive, int nVolumeSize, const char* pszLabel,
                             int nMode) {
  return Guarded([&] {
    return vamor::VamorZip(ArchiveCall(), pszSource, pszArchive, nVolumeSize, pszLabel, nMode);
  });
}

VAMORPUB_EXPORT int VamorUnZip(const char* pszArchive, const char* pszTarget, const char* pszLabel, int nMode) {
  return Guarded([&] { return vamor::VamorUnZip(ArchiveCall(), pszArchive, pszTarget, pszLabel, nMode); });
}

VAMORPUB_EXPORT int Encrypt(int mode, const char* source, char* destination) {
  return GuardedText(destination, [&] { return vamor::Encrypt(mode, source, destination); });
}

VAMORPUB_EXPORT int Decrypt(int mode, const char* source, char* destination) {
  return GuardedText(destination, [&] { return vamor::Decrypt(mode, source, destination); });
}

VAMORPUB_EXPORT int ZwDosToWin(const char* pszBasePath) {
  return Guarded([&] { return vamor::ZwDosToWin({vamor::lib::HostEvents()}, pszBasePath); });
}

VAMORPUB_EXPORT void VamorSetMessageHandler(VamorMessageHandler handler, void* context) {
  vamor::lib::SetHostMessages(handler, context);
}

VAMORPUB_EXPORT void VamorSetProgressHandler(VamorProgressHandler handler, void* context) {
  vamor::lib::SetHostProgress(handler, context);
}
