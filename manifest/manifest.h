// ARCHIVE.SHA256: the checksum manifest written beside the volumes of a set.
//
// The first lines are those of the coreutils checksum tools, one per volume
// in the set's order ("HEX  SET.VXC"), so that `sha256sum -c ARCHIVE.SHA256`
// run in the volumes' folder checks every volume. Comment lines follow,
// which those tools skip (format 2, written by backup and seal):
//
//   # vamor checksum manifest, format 2
//   # volumes 2
//   # volume 1 1440123          each volume's size in bytes, by place
//   # volume 2 2345
//   # total-size 1442000        the headers' TotalSize
//   # stream 1442000            the expanded stream's size; for a single
//                               file also its SHA-256, mode and time
//   # members 3                 a bundle only: its entries, in stream order,
//   #m B64 1234 644 @1700000000 0 NAME
//   #m B64 99 600 +0 4 SUFFIX   each FileData's SHA-256 (base64), FileSize,
//                               mode (octal), time (absolute, or relative
//                               to the line before), the bytes its name
//                               shares with the name before, the rest
//   # manifest HEX              SHA-256 of every byte before this line
//
// docs/FORMATS.md gives every field. Format 1 (still read) had a stream
// digest for a bundle too and "# member HEX SIZE NAMEHEX" lines, without
// modes and times. Nothing in it depends on when, where or how the set was
// written: the same set of the same files gives the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest/sha256.h"
#include "unpack/extract_target.h"

namespace vamor {

// The format written, and the oldest one still read.
constexpr int kManifestFormat = 2;
constexpr int kOldestManifestFormat = 1;

// Times beyond this many seconds from 1970, either way, are not recorded
// (no file system in use keeps them; a reader refuses them).
constexpr int64_t kMaxRecordedTime = int64_t{1} << 40;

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
  FileAttributes kept;  // format 2; unknown for a set sealed after it was written
  bool known = true;    // false: its line is damaged, or leans on one that is
  // Of a member not known: its line still gives its digest, size and mode
  // (its name's start, or its time, lay in a damaged line before it, or
  // its own name field is damaged). Its name is then the one in its entry
  // header, taken only for bytes of this size and digest.
  bool partly = false;
  std::string nameEnd = {};  // partly: the end of its name its line gives
  size_t nameLength = 0;  // partly: the length of its whole name; 0: not known

  // Whether a name found in the set can be this member's, as far as its line tells.
  bool NameFits(const std::string& gbkName) const;
};

struct Manifest {
  int format = kManifestFormat;
  std::vector<ManifestVolume> volumes;
  int32_t totalSize = 0;
  int64_t streamSize = 0;
  Digest stream{};  // see HasStreamDigest
  bool bundle = false;
  std::vector<ManifestMember> members;
  FileAttributes file;  // a single file's, format 2
  // A manifest read from damaged text: what is wrong with it, line by line
  // ("line 12: ...; its closing checksum line is missing"). Empty: whole.
  std::string damage;
  bool totalKnown = true;   // the total-size line was read
  bool streamKnown = true;  // the stream line was read

  bool Damaged() const { return !damage.empty(); }
  // Format 2 keeps no digest of a bundle's whole stream: its members' lines
  // cover every entry's FileSize, name and data, and the volume lines every
  // byte stored.
  bool HasStreamDigest() const { return format < 2 || !bundle; }
};

// base + ".SHA256".
std::string ManifestPathFor(const std::string& base);
// The file name of a path (what follows its last separator).
std::string FileNameOf(const std::string& path);

// In manifest.format (1 or 2).
std::string FormatManifest(const Manifest& manifest);
// False, with why, for text that is no manifest of a format this vamor
// reads or that was changed after it was written.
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
