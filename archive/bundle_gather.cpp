// Gathering a directory into the bundle.
#include <cstdio>

#include "archive/backup_state.h"
#include "archive/bundle.h"
#include "archive/bundle_format.h"
#include "archive/result_codes.h"
#include "platform/cstring.h"
#include "platform/fs.h"

namespace vamor {
namespace {

// Copies exactly size bytes of file into the bundle: the size that the entry
// header announced. A file that has grown since it was listed gives only
// that many bytes; one that has shrunk fails, since its entry would
// otherwise swallow the entries behind it.
int CopyListedBytes(FILE* file, uint32_t size, FILE* bundle) {
  uint8_t* const buffer = g_backupState.copyBuffer;
  uint32_t remaining = size;
  while (remaining > 0) {
    const size_t wanted = remaining < kCopyBufferSize ? remaining : kCopyBufferSize;
    const size_t got = std::fread(buffer, 1, wanted, file);
    if (got > 0 && std::fwrite(buffer, 1, got, bundle) != got) return kResultFileWriteFailed;
    if (got < wanted) return kResultFileNotRead;
    remaining -= static_cast<uint32_t>(got);
  }
  return kResultOk;
}

int GatherEntry(const CString& sourceDir, const platform::FindEntry& entry, FILE* bundle) {
  // The entry header is checked like the bytes behind it: an entry cut short
  // would only be noticed when the bundle is unpacked.
  if (!WriteBundleEntryHeader(bundle, entry.size, entry.name)) return kResultFileWriteFailed;
  FILE* file = platform::OpenRead(sourceDir + platform::kPathSeparator + entry.name);
  if (!file) return kResultFileNotRead;
  const int result = CopyListedBytes(file, entry.size, bundle);
  std::fclose(file);
  return result;
}

int GatherAll(const CString& sourceDir, FILE* bundle) {
  platform::FindEntry entry;
  const platform::FindHandle find =
      platform::FindFirst(sourceDir + platform::kPathSeparator + platform::kAllEntries, &entry);
  if (find == platform::kFindFailed) return kResultOk;
  int result = kResultOk;
  do {
    if (entry.attrib & platform::kAttribDirectory) continue;
    result = GatherEntry(sourceDir, entry, bundle);
  } while (result == kResultOk && platform::FindNext(find, &entry) == 0);
  platform::FindClose(find);
  return result;
}

}  // namespace

int GatherBundle(const char* sourceDir, const char* bundlePath) {
  FILE* bundle = platform::OpenTempWrite(bundlePath);
  if (!bundle) return kResultFileNotCreated;
  const int result = GatherAll(sourceDir, bundle);
  // Bytes still buffered reach the disk only here.
  const bool closed = std::fclose(bundle) == 0;
  if (result != kResultOk) return result;
  return closed ? kResultOk : kResultFileWriteFailed;
}

}  // namespace vamor
