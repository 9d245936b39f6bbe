// The manifest reader on arbitrary text, whole or damaged: the strict
// reading takes only a whole manifest, and what it takes is what its own
// text says again; the line by line reading takes every volume line that a
// checksum tool would take, in its place, and says the text is damaged
// whenever the strict reading refuses it.
//
// Input: the text of a manifest.
#include <cctype>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vamor::fuzz;

namespace {

// The lines before the format line, as the coreutils tools take them: a
// digest of 64 hex digits, two spaces, a name.
std::vector<bool> ChecksumLines(const std::string &text,
                                std::vector<std::string> *digests) {
  std::vector<bool> taken;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos)
      break; // a line without its end is no line
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '#')
      break;
    if (!line.empty() && line[0] == '\\')
      line.erase(0, 1);
    bool hex = line.size() >= 67 && line.compare(64, 2, "  ") == 0;
    for (size_t i = 0; hex && i < 64; ++i)
      hex = std::isxdigit(static_cast<unsigned char>(line[i])) != 0;
    taken.push_back(hex);
    digests->push_back(hex ? line.substr(0, 64) : "");
  }
  return taken;
}

std::string Lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  vamor::Manifest strict;
  vamor::Manifest lines;
  std::string strictWhy;
  std::string linesWhy;
  const bool whole = vamor::ParseManifest(text, &strict, &strictWhy);
  const bool usable = vamor::ParseManifestLines(text, &lines, &linesWhy);
  Note(std::string(whole ? "whole" : "refused") + ", " +
       (usable ? "usable" : "unusable") + ": " +
       (usable ? lines.damage : linesWhy));

  if (whole) {
    FUZZ_CHECK(usable && !lines.Damaged(),
               "a whole manifest read line by line is damaged: " +
                   lines.damage);
    // What it took is what its own text says: written again and read back,
    // the same figures.
    vamor::Manifest again;
    std::string why;
    FUZZ_CHECK(
        vamor::ParseManifest(vamor::FormatManifest(strict), &again, &why),
        "its own text refused: " + why);
    FUZZ_CHECK(vamor::FormatManifest(again) == vamor::FormatManifest(strict),
               "written again, it reads otherwise");
    for (const vamor::ManifestVolume &v : strict.volumes)
      FUZZ_CHECK(v.known && v.size >= 0, "a whole manifest's volume unknown");
    for (const vamor::ManifestMember &m : strict.members)
      FUZZ_CHECK(m.known && m.size >= 0, "a whole manifest's member unknown");
  } else if (usable) {
    FUZZ_CHECK(lines.Damaged(),
               "text the strict reading refuses is read as whole");
  }
  if (!usable)
    return 0;

  // Every volume line a checksum tool takes is used, in its place.
  std::vector<std::string> digests;
  const std::vector<bool> taken = ChecksumLines(text, &digests);
  FUZZ_CHECK(lines.volumes.size() == taken.size(),
             "volume lines: " + std::to_string(lines.volumes.size()) +
                 ", the checksum tool's: " + std::to_string(taken.size()));
  for (size_t i = 0; i < taken.size(); ++i) {
    const vamor::ManifestVolume &v = lines.volumes[i];
    if (!v.known) {
      // Only a line the tool refuses, or one whose name's escapes are broken.
      FUZZ_CHECK(!taken[i] || text.find('\\') != std::string::npos,
                 "volume line " + std::to_string(i + 1) + " dropped");
      continue;
    }
    FUZZ_CHECK(taken[i], "volume line " + std::to_string(i + 1) +
                             " taken, which the checksum tool refuses");
    FUZZ_CHECK(Lower(vamor::DigestHex(v.digest)) == Lower(digests[i]),
               "volume line " + std::to_string(i + 1) +
                   " read with another digest");
  }
  for (const vamor::ManifestMember &m : lines.members) {
    FUZZ_CHECK(m.known ? m.size >= 0 : m.size >= -1,
               "a member of impossible size");
  }
  return 0;
}
