// Gathering a directory into the bundle.
#include "archive/bundle_gather.h"
#include "common/text.h"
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
int CopyListedBytes(FILE* file, uint32_t size, FILE* bundle, CopyBuffer& buffer) {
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

// A FileSize of 2 GiB or more reads negative, and a bundle holding one
// cannot be unpacked.
constexpr uint64_t kLargestFileSize = 0x7FFFFFFF;
// The stream's size is a 32-bit TotalSize (read as unsigned).
constexpr uint64_t kLargestBundle = 0xFFFFFFFF;

int GatherEntry(const CString& sourceDir, const platform::FindEntry& entry, FILE* bundle, CopyBuffer& buffer) {
  if (entry.fullSize > kLargestFileSize) return kResultFileNotRead;
  // The entry header is checked like the bytes behind it: an entry cut short
  // would only be noticed when the bundle is unpacked.
  if (!WriteBundleEntryHeader(bundle, entry.size, entry.name)) return kResultFileWriteFailed;
  const platform::File file(platform::OpenRead(sourceDir + platform::kPathSeparator + entry.name));
  if (!file) return kResultFileNotRead;
  return CopyListedBytes(file.get(), entry.size, bundle, buffer);
}

int GatherAll(const CString& sourceDir, FILE* bundle, uint32_t* size, CopyBuffer& buffer) {
  platform::Listing listing(sourceDir + platform::kPathSeparator + platform::kAllEntries);
  if (!listing.found()) return kResultOk;
  uint64_t total = 0;
  int result = kResultOk;
  do {
    if (listing.entry().attrib & platform::kAttribDirectory) continue;
    total += kBundleEntryHeaderSize + listing.entry().fullSize;
    result = total > kLargestBundle ? kResultFileNotRead : GatherEntry(sourceDir, listing.entry(), bundle, buffer);
  } while (result == kResultOk && listing.Next());
  *size = static_cast<uint32_t>(total);
  return result;
}

}  // namespace

int GatherBundle(const char* sourceDir, FILE* bundle, uint32_t* size, CopyBuffer& buffer) {
  *size = 0;
  const int result = GatherAll(sourceDir, bundle, size, buffer);
  if (result != kResultOk) return result;
  // Bytes still buffered reach the disk here.
  return std::fflush(bundle) == 0 ? kResultOk : kResultFileWriteFailed;
}

}  // namespace vamor
