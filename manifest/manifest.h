// ARCHIVE.SHA256: the checksum manifest written beside the volumes of a set.
//
// The first lines are those of the coreutils checksum tools, one per volume
// in the set's order ("HEX  SET.VXC"), so that `sha256sum -c ARCHIVE.SHA256`
// run in the volumes' folder checks every volume. Comment lines follow,
// which those tools skip:
//
//   # vamor checksum manifest, format 1
//   # volumes 2
//   # volume 1 1440123          each volume's size in bytes, by place
//   # volume 2 2345
//   # total-size 1442000        the headers' TotalSize
//   # stream 1442000 HEX        the whole expanded stream: size and SHA-256
//   # members 3                 a bundle only: its entries, in stream order,
//   # member HEX 1234 NAMEHEX   each FileData's SHA-256, FileSize, and the
//                               name's GBK bytes in hex ("-" for no name)
//   # manifest HEX              SHA-256 of every byte before this line
//
// Nothing in it depends on when, where or how the set was written: the same
// set gives the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/sha256.h"

namespace vamor {

constexpr int kManifestFormat = 1;

struct ManifestVolume {
  std::string name;  // the volume's file name, without its folder
  int64_t size = 0;  // -1: its size line is damaged
  Digest digest{};
  bool known = true;  // false: its checksum line is damaged (name and digest unknown)
};

struct ManifestMember {
  std::string name;  // GBK, as the reader takes it from the 80-byte field
  int32_t size = 0;  // FileSize; -1: unknown (its line is damaged)
  Digest digest{};   // of its FileSize bytes of FileData
  bool known = true;  // false: its line is damaged, and nothing of it can be held to
};

struct Manifest {
  std::vector<ManifestVolume> volumes;
  int32_t totalSize = 0;
  int64_t streamSize = 0;
  Digest stream{};
  bool bundle = false;
  std::vector<ManifestMember> members;
  // A manifest read from damaged text: what is wrong with it, line by line
  // ("line 12: ...; its closing checksum line is missing"). Empty: whole.
  std::string damage;
  bool totalKnown = true;   // the total-size line was read
  bool streamKnown = true;  // the stream line was read

  bool Damaged() const { return !damage.empty(); }
};

// base + ".SHA256".
std::string ManifestPathFor(const std::string& base);
// The file name of a path (what follows its last separator).
std::string FileNameOf(const std::string& path);

std::string FormatManifest(const Manifest& manifest);
// False, with why, for text that is no manifest of this format or that was
// changed after it was written.
bool ParseManifest(const std::string& text, Manifest* manifest, std::string* why);
// The same text read line by line, as `sha256sum -c` reads its lines: every
// line that can be read on its own is used, those that cannot are kept as
// unknown in their place (a volume line by its place, a member line by its
// index), and manifest->damage says what is wrong. False, with why, only
// for text that has no line saying it is a manifest of this format, or no
// volume line at all.
bool ParseManifestLines(const std::string& text, Manifest* manifest, std::string* why);

// Writes the manifest under a temporary name beside path and renames it into
// place: path holds the old manifest or the whole new one, never a part.
bool WriteManifestFile(const std::string& path, const Manifest& manifest, std::string* why);

enum class ManifestFile {
  kFound,
  kMissing,  // no file of that name
  kDamaged,  // a file that cannot be read or is no sound manifest (why says which)
  kDamagedUsable,  // damaged, and read line by line (manifest->damage says how; why too)
};
ManifestFile ReadManifestFile(const std::string& path, Manifest* manifest, std::string* why);

}  // namespace vamor
