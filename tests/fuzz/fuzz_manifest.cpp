// The manifest reader on arbitrary text, as it is and with its closing
// self-checksum line made anew (so that edits reach the line readers rather
// than stopping at the checksum): it never crashes, and whatever it accepts,
// of format 1 or 2, is written back by FormatManifest into text that it
// reads back to the same manifest and writes again byte for byte.
#include <string>

#include "manifest/manifest.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vamor::fuzz;

namespace {

constexpr const char* kSelfKey = "# manifest ";

// The text up to its last line that begins as the closing line (all of it
// when there is none), closed by a line with the digest of those bytes.
std::string Resealed(const std::string& text) {
  size_t end = text.rfind(std::string("\n") + kSelfKey);
  end = end == std::string::npos ? (text.compare(0, 11, kSelfKey) == 0 ? 0 : text.size()) : end + 1;
  std::string body = text.substr(0, end);
  if (!body.empty() && body.back() != '\n') body += '\n';
  return body + kSelfKey + vamor::DigestHex(vamor::Sha256Of(body.data(), body.size())) + "\n";
}

bool SameMember(const vamor::ManifestMember& a, const vamor::ManifestMember& b) {
  return a.name == b.name && a.size == b.size && a.digest == b.digest && a.kept == b.kept;
}

bool Same(const vamor::Manifest& a, const vamor::Manifest& b) {
  if (a.format != b.format || a.totalSize != b.totalSize || a.streamSize != b.streamSize || a.bundle != b.bundle ||
      a.HasStreamDigest() != b.HasStreamDigest() || (a.HasStreamDigest() && a.stream != b.stream) ||
      a.file != b.file || a.volumes.size() != b.volumes.size() || a.members.size() != b.members.size()) {
    return false;
  }
  for (size_t i = 0; i < a.volumes.size(); ++i) {
    if (a.volumes[i].name != b.volumes[i].name || a.volumes[i].size != b.volumes[i].size ||
        a.volumes[i].digest != b.volumes[i].digest) {
      return false;
    }
  }
  for (size_t i = 0; i < a.members.size(); ++i) {
    if (!SameMember(a.members[i], b.members[i])) return false;
  }
  return true;
}

void Check(const std::string& text, const char* how) {
  vamor::Manifest parsed;
  std::string why;
  if (!vamor::ParseManifest(text, &parsed, &why)) {
    FUZZ_CHECK(!why.empty(), std::string(how) + ": refused without a reason");
    return;
  }
  FUZZ_CHECK(parsed.format >= vamor::kOldestManifestFormat && parsed.format <= vamor::kManifestFormat, how);
  FUZZ_CHECK(!parsed.volumes.empty(), std::string(how) + ": accepted without a volume");
  for (const vamor::ManifestMember& m : parsed.members) {
    FUZZ_CHECK(m.size >= 0, std::string(how) + ": a negative member size");
    FUZZ_CHECK(!m.kept.mode || *m.kept.mode <= 07777, std::string(how) + ": a mode beyond the permission bits");
    FUZZ_CHECK(!m.kept.mtime || (*m.kept.mtime <= vamor::kMaxRecordedTime && *m.kept.mtime >= -vamor::kMaxRecordedTime),
               std::string(how) + ": a time beyond the recorded range");
  }
  const std::string written = vamor::FormatManifest(parsed);
  vamor::Manifest again;
  FUZZ_CHECK(vamor::ParseManifest(written, &again, &why), std::string(how) + ": what it wrote is refused: " + why);
  FUZZ_CHECK(Same(parsed, again), std::string(how) + ": what it wrote reads back otherwise");
  FUZZ_CHECK(vamor::FormatManifest(again) == written, std::string(how) + ": written twice, the texts differ");
  Note(std::string(how) + ": format " + std::to_string(parsed.format) + ", " + std::to_string(parsed.volumes.size()) +
       " volumes, " + std::to_string(parsed.members.size()) + " members");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text, "as given");
  Check(Resealed(text), "resealed");
  return 0;
}
