// Unpacking the bundle into the target directory.
#include "archive/bundle_unpack.h"
#include "common/text.h"
#include "archive/bundle_format.h"
#include "archive/result_codes.h"
#include "platform/cstring.h"
#include "platform/fs.h"

namespace vamor {
namespace {

// Deletes the directory's files and then the directory itself. Files that
// cannot be deleted stay, and so does the directory when anything is left
// in it (subdirectories in particular): all silently.
void EmptyTargetDirectory(const CString& targetDir) {
  if (!platform::Exists(targetDir)) return;
  {
    platform::Listing listing(targetDir + platform::kPathSeparator + platform::kAllEntries);
    if (listing.found()) {
      do {
        if (!(listing.entry().attrib & platform::kAttribDirectory)) {
          platform::RemoveFile(targetDir + platform::kPathSeparator + listing.entry().name);
        }
      } while (listing.Next());
    }
  }
  platform::RemoveDir(targetDir);
}

// Copies up to size bytes of the bundle into file; a bundle cut short gives
// the bytes that are there.
int CopyEntryBytes(FILE* bundle, int32_t size, FILE* file, CopyBuffer& buffer) {
  auto remaining = static_cast<uint32_t>(size);
  while (remaining > 0) {
    const size_t wanted = remaining < kCopyBufferSize ? remaining : kCopyBufferSize;
    const size_t got = std::fread(buffer, 1, wanted, bundle);
    if (got > 0 && std::fwrite(buffer, 1, got, file) != got) return kResultFileWriteFailed;
    if (got < wanted) break;
    remaining -= static_cast<uint32_t>(got);
  }
  return kResultOk;
}

int UnpackEntry(const CString& targetDir, const char* name, int32_t size, FILE* bundle, CopyBuffer& buffer) {
  platform::File file(platform::OpenWrite(targetDir + platform::kPathSeparator + name));
  if (!file) return kResultFileNotCreated;
  const int result = CopyEntryBytes(bundle, size, file.get(), buffer);
  // A file whose last bytes do not reach the disk is not restored either.
  const bool closed = platform::CloseFile(file);
  if (result != kResultOk) return result;
  return closed ? kResultOk : kResultFileWriteFailed;
}

// The bundle has been walked whole: it ends where its last entry ends. A read
// that fails on an error fails as a bundle that cannot be opened (-13): the
// entries behind it would be lost, and the bundle stays.
int UnpackEntries(const CString& targetDir, FILE* bundle, CopyBuffer& buffer) {
  int32_t size = 0;
  char name[kBundleNameSize + 1];
  while (ReadBundleEntryHeader(bundle, &size, name)) {
    if (!IsPlainFileName(name)) {
      // Passed over: it names no plain file of the target directory.
      if (std::fseek(bundle, size, SEEK_CUR) != 0) break;
      continue;
    }
    const int result = UnpackEntry(targetDir, name, size, bundle, buffer);
    if (result != kResultOk) return result;
    if (std::ferror(bundle)) return kResultBundleNotOpened;
  }
  return std::ferror(bundle) ? kResultBundleNotOpened : kResultOk;
}

}  // namespace

int UnpackOpenBundle(const char* targetDir, FILE* bundle, CopyBuffer& buffer) {
  const CString dir(targetDir);
  EmptyTargetDirectory(dir);
  platform::MakeDir(dir);
  if (std::fseek(bundle, 0, SEEK_SET) != 0) return kResultBundleNotOpened;
  return UnpackEntries(dir, bundle, buffer);
}

}  // namespace vamor
