// The manifest reader on arbitrary text, of format 1 or 2, as it is and with
// its closing self-checksum line made anew (so that edits reach the line
// readers rather than stopping at the checksum). It never crashes. The
// strict reading takes only a whole manifest, and whatever it takes is
// written back by FormatManifest into text that it reads back to the same
// manifest and writes again byte for byte. The line by line reading takes
// every volume line that a checksum tool would take, in its place, gives the
// same manifest as the strict reading when that one takes the text, and
// says the text is damaged whenever the strict reading refuses it.
//
// Input: the text of a manifest.
#include <cctype>
#include <string>
#include <vector>

#include "archive/bundle_format.h"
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
  return a.name == b.name && a.size == b.size && a.digest == b.digest && a.kept == b.kept && a.known == b.known &&
         a.partly == b.partly && a.nameEnd == b.nameEnd && a.nameLength == b.nameLength;
}

bool Same(const vamor::Manifest& a, const vamor::Manifest& b) {
  if (a.format != b.format || a.totalSize != b.totalSize || a.streamSize != b.streamSize || a.bundle != b.bundle ||
      a.HasStreamDigest() != b.HasStreamDigest() || (a.HasStreamDigest() && a.stream != b.stream) ||
      a.file != b.file || a.volumes.size() != b.volumes.size() || a.members.size() != b.members.size()) {
    return false;
  }
  for (size_t i = 0; i < a.volumes.size(); ++i) {
    if (a.volumes[i].name != b.volumes[i].name || a.volumes[i].size != b.volumes[i].size ||
        a.volumes[i].digest != b.volumes[i].digest || a.volumes[i].known != b.volumes[i].known) {
      return false;
    }
  }
  for (size_t i = 0; i < a.members.size(); ++i) {
    if (!SameMember(a.members[i], b.members[i])) return false;
  }
  return true;
}

// The lines before the format line, as the coreutils tools take them: a
// digest of 64 hex digits, two spaces, a name.
std::vector<bool> ChecksumLines(const std::string& text, std::vector<std::string>* digests) {
  std::vector<bool> taken;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line without its end is no line
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '#') break;
    if (!line.empty() && line[0] == '\\') line.erase(0, 1);
    bool hex = line.size() >= 67 && line.compare(64, 2, "  ") == 0;
    for (size_t i = 0; hex && i < 64; ++i) hex = std::isxdigit(static_cast<unsigned char>(line[i])) != 0;
    taken.push_back(hex);
    digests->push_back(hex ? line.substr(0, 64) : "");
  }
  return taken;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void CheckKept(const vamor::FileAttributes& kept, const std::string& how) {
  FUZZ_CHECK(!kept.mode || *kept.mode <= 07777, how + ": a mode beyond the permission bits");
  FUZZ_CHECK(!kept.mtime || (*kept.mtime <= vamor::kMaxRecordedTime && *kept.mtime >= -vamor::kMaxRecordedTime),
             how + ": a time beyond the recorded range");
}

void CheckStrict(const vamor::Manifest& parsed, const std::string& how) {
  FUZZ_CHECK(parsed.format >= vamor::kOldestManifestFormat && parsed.format <= vamor::kManifestFormat, how);
  FUZZ_CHECK(!parsed.volumes.empty(), how + ": accepted without a volume");
  for (const vamor::ManifestVolume& v : parsed.volumes) {
    FUZZ_CHECK(v.known && v.size >= 0, how + ": a whole manifest's volume unknown");
  }
  for (const vamor::ManifestMember& m : parsed.members) {
    FUZZ_CHECK(m.known && m.size >= 0, how + ": a whole manifest's member unknown");
    CheckKept(m.kept, how);
  }
  std::string why;
  const std::string written = vamor::FormatManifest(parsed);
  vamor::Manifest again;
  FUZZ_CHECK(vamor::ParseManifest(written, &again, &why), how + ": what it wrote is refused: " + why);
  FUZZ_CHECK(Same(parsed, again), how + ": what it wrote reads back otherwise");
  FUZZ_CHECK(vamor::FormatManifest(again) == written, how + ": written twice, the texts differ");
}

void CheckLines(const std::string& text, const vamor::Manifest& lines, const std::string& how) {
  // Every volume line a checksum tool takes is used, in its place.
  std::vector<std::string> digests;
  const std::vector<bool> taken = ChecksumLines(text, &digests);
  FUZZ_CHECK(lines.volumes.size() == taken.size(), how + ": volume lines: " + std::to_string(lines.volumes.size()) +
                                                       ", the checksum tool's: " + std::to_string(taken.size()));
  for (size_t i = 0; i < taken.size(); ++i) {
    const vamor::ManifestVolume& v = lines.volumes[i];
    if (!v.known) {
      // Only a line the tool refuses, or one whose name's escapes are broken.
      FUZZ_CHECK(!taken[i] || text.find('\\') != std::string::npos,
                 how + ": volume line " + std::to_string(i + 1) + " dropped");
      continue;
    }
    FUZZ_CHECK(taken[i], how + ": volume line " + std::to_string(i + 1) + " taken, which the checksum tool refuses");
    FUZZ_CHECK(Lower(vamor::DigestHex(v.digest)) == Lower(digests[i]),
               how + ": volume line " + std::to_string(i + 1) + " read with another digest");
  }
  for (const vamor::ManifestMember& m : lines.members) {
    FUZZ_CHECK(m.known || m.partly ? m.size >= 0 : m.size >= -1, how + ": a member of impossible size");
    if (m.known || m.partly) CheckKept(m.kept, how);
    // Of an unknown member nothing but its size is held to, unless its line
    // still gives its digest (and mode, time, the end of its name).
    FUZZ_CHECK(m.known || (m.name.empty() && (m.partly || (!m.kept.mode && !m.kept.mtime))),
               how + ": an unknown member with a name, mode or time");
    FUZZ_CHECK(!m.known || !m.partly, how + ": a known member read only in part");
    FUZZ_CHECK(m.nameEnd.size() <= m.nameLength && m.nameLength <= static_cast<size_t>(vamor::kBundleNameSize),
               how + ": the end of a name longer than the name");
  }
}

void Check(const std::string& text, const char* how) {
  vamor::Manifest strict;
  vamor::Manifest lines;
  std::string strictWhy;
  std::string linesWhy;
  const bool whole = vamor::ParseManifest(text, &strict, &strictWhy);
  const bool usable = vamor::ParseManifestLines(text, &lines, &linesWhy);
  Note(std::string(how) + ": " + (whole ? "whole" : "refused") + ", " + (usable ? "usable" : "unusable") + ": " +
       (usable ? "format " + std::to_string(lines.format) + ", " + std::to_string(lines.volumes.size()) +
                     " volumes, " + std::to_string(lines.members.size()) + " members; " + lines.damage
               : linesWhy));
  if (whole) {
    CheckStrict(strict, how);
    FUZZ_CHECK(usable && !lines.Damaged(), std::string(how) + ": a whole manifest read line by line is damaged: " +
                                               lines.damage);
    FUZZ_CHECK(Same(strict, lines), std::string(how) + ": read line by line, a whole manifest reads otherwise");
  } else {
    FUZZ_CHECK(!strictWhy.empty(), std::string(how) + ": refused without a reason");
    if (usable) FUZZ_CHECK(lines.Damaged(), std::string(how) + ": text the strict reading refuses is read as whole");
  }
  if (usable) CheckLines(text, lines, how);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text, "as given");
  Check(Resealed(text), "resealed");
  return 0;
}
