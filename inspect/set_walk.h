// A read-only walk over the volumes of a set: every record is read and
// expanded in order and nothing is written. The walk reports each volume,
// each expanded block, each stretch of the stream that cannot be had, and
// every problem, placed by volume and byte offset. A visitor decides whether
// the walk goes on past a problem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/volume_format.h"

namespace vamor {

enum class SetProblemKind {
  kMissingVolume,      // a volume that the set needs cannot be opened
  kCutHeader,          // the file ends inside its VolumeHeader
  kWrongVolumeNumber,  // the header's VolumeNumber is not the volume's place
  kTotalSizeDiffers,   // the header's TotalSize is not the first volume's
  kBadRecordLength,    // a Length outside 1..4162
  kCutRecord,          // the file ends inside a record's Length or Data
  kUndecodableBlock,   // a token stream the encoder cannot have made
  kShortBlock,         // a block before the set's last expands to fewer than 4096 bytes
  kReadError,          // the system failed to read the file
  kTotalSizeMismatch,  // the blocks expand to another size than TotalSize
  kBundleEntryCut,     // the stream reads as a bundle whose last entry runs past its end
  kVolumeMoved,        // the file named for another place holds this volume (its header says so)
  kHeaderRebuilt,      // a header that names no volume of the set, taken from the other headers
};

// A short lower-case name for the kind ("bad_record_length"), for JSON.
const char* ProblemKindName(SetProblemKind kind);

struct SetProblem {
  SetProblemKind kind = SetProblemKind::kMissingVolume;
  int volume = 0;            // place in the set, 1 for .VXC; 0: the whole stream
  std::string path;          // that volume's file (for the stream: the one holding offset)
  int setSizeAtLeast = 0;    // the set holds at least this many volumes ...
  bool setSizeKnown = false; // ... exactly this many, when the volume is the last
  int64_t offset = -1;       // in the volume's file (in the stream when volume is 0); -1: none
  std::string detail;        // what is wrong, in plain words
};

// "SET.002 (volume 3 of at least 4), offset 4108: bad record length -7 ...".
std::string DescribeProblem(const SetProblem& problem);

struct VolumeReport {
  int place = 0;  // 1 for .VXC, 2 for .001, ...
  std::string path;
  bool opened = false;
  bool headerComplete = false;
  VolumeHeader header{};
  int records = 0;            // records read and expanded
  int64_t fileBytes = 0;      // size of the volume file
  int64_t expandedBytes = 0;  // bytes its blocks expand to
  bool damaged = false;       // a problem was found in it
};

// A stretch of the stream whose size is unknown: whole blocks lost with a
// missing volume or with the rest of a volume whose records cannot be found.
constexpr int64_t kUnknownSize = -1;

class SetVisitor {
 public:
  virtual ~SetVisitor() = default;
  // After the volume's header was read (or found cut), before its records.
  virtual void VolumeStarted(const VolumeReport&) {}
  virtual void VolumeFinished(const VolumeReport&) {}
  // One expanded block, in stream order (1 to 4096 bytes).
  virtual void Block(const uint8_t*, int) {}
  // Bytes of the stream that cannot be had: size bytes, or kUnknownSize.
  // Every block but the set's last holds 4096 bytes, so a lost block in the
  // middle is exactly 4096 bytes and the stream after it keeps its place.
  virtual void Lost(int64_t) {}
  // True: go on past the problem; false: end the walk here.
  virtual bool Problem(const SetProblem&) { return false; }
};

struct SetWalk {
  std::vector<VolumeReport> volumes;
  bool totalKnown = false;     // a header was read
  int32_t totalSize = 0;       // the first header's TotalSize
  int64_t expandedBytes = 0;   // bytes handed to Block
  int problems = 0;
  bool stopped = false;        // a problem ended the walk
  bool streamComplete = true;  // nothing was lost
};

// A missing volume is passed over (reported as Lost of unknown size) when
// one of this many further names exists.
constexpr int kMissingVolumeLookahead = 16;

// A volume's records past damage are looked for when at most this many
// bytes of its file follow the damage.
constexpr int64_t kResyncWindow = int64_t{64} << 20;

// Walks the set whose first volume is base + ".VXC". The files of the set
// are put in the order their headers give first: a file named for one
// place whose header names another (and whose TotalSize is the set's) is
// read in that place, and a header that names no place of the set (a
// damaged one, with another TotalSize) is rebuilt from the others. In a
// volume, a record whose Length no record can have is passed over: the walk
// picks up at the first later offset from which records lead exactly to
// the file's end and the first decodes to a whole block, and what lies
// between is lost (of unknown size). workers blocks are
// expanded at once, each on a thread of its own; the visitor sees the same
// calls in the same order, on the calling thread, for every count (1: no
// thread is started).
SetWalk WalkSet(const std::string& base, SetVisitor& visitor, int workers = 1);

// The files of the set at base in the order the walk reads them, by place
// from 1 ("" where no file is had), as far as files of the set were found.
std::vector<std::string> VolumeFilesInOrder(const std::string& base);

struct PlacedVolume {
  std::string named;  // the file named for the place
  std::string read;   // the file the walk reads there ("" for none)
  // read's own header names the place, with the set's TotalSize, and says
  // more follow exactly when the place is not the last.
  bool headerNamesPlace = false;
};

// The same, by place from 1, with the file each place is named for and
// whether the file read there says so itself.
std::vector<PlacedVolume> VolumesInOrder(const std::string& base);

}  // namespace vamor
