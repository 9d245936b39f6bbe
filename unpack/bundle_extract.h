// Non-destructive extraction of a set: a plan made by reading the set
// (refused for a damaged set unless salvaging), then a walk that hands the
// bytes of every whole entry with a safe name to an ExtractTarget. Where
// and how files are created is the target's business; nothing here writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "inspect/bundle_salvage.h"
#include "inspect/set_inspection.h"
#include "unpack/extract_target.h"

namespace vamor {

struct ExtractionPlan {
  bool ready = false;                // false: damaged, and no salvage asked for
  std::vector<SetProblem> problems;  // the first only, unless salvaging
  bool bundle = false;               // false: a single file
  std::vector<SalvageEntry> entries;
  std::vector<std::string> unplaced;
  int64_t streamSize = 0;            // single file: its size when whole
  bool singleFileWhole = false;
  // The sizes the set's TotalSize gives its gaps, in order: a reading
  // passes them on as lost bytes of those sizes (GapSizer).
  std::vector<int64_t> gapSizes;
  // Where each frame between gaps of unknown size begins in the stream,
  // placed by the known members' headers (FrameJoiner); empty when the
  // gaps' sizes above serve, or nothing could be placed.
  std::vector<int64_t> frameStarts;
  bool placedByMembers = false;      // the entries were placed by the known members' sizes
};

using ExtractProgress = std::function<void(const InspectProgress&)>;

// Reads the set: once without salvage (the verify walk), twice with it (the
// layout, then the entries found in it). workers: as WalkSet takes it.
// Salvaging, a gap the set's TotalSize gives the size of is stepped over,
// so that the entries after it keep their places; with known (the members
// the set's manifest records) the entries are placed by those sizes when
// the stream is as long as they say; where two or more gaps cut the
// stream, the frames between them are placed by the headers of known
// members found in them.
ExtractionPlan PlanExtraction(const std::string& base, bool salvage, const ExtractProgress& progress = {},
                              int workers = 1, const std::vector<KnownMember>* known = nullptr);

ExtractionReport RunExtraction(const std::string& base, const ExtractionPlan& plan, ExtractTarget& target,
                               const ExtractProgress& progress = {}, int workers = 1);

// How many files an extraction of plan hands to its target: the whole
// entries that the same rules admit (a safe name, the first of each name),
// or the one file of a single-file set when it is whole.
size_t FilesHandedOn(const ExtractionPlan& plan);

// Where a one-pass extraction writes: asked once, as soon as the stream
// shows whether it is taken as a bundle (at its first entry header, or at
// its end), for the target of that kind. Null: nothing is written, and the
// set is still read to the end.
class TargetChooser {
 public:
  virtual ~TargetChooser() = default;
  virtual ExtractTarget* TargetFor(bool bundle) = 0;
};

struct OnePassExtraction {
  ExtractionPlan plan;      // what PlanExtraction gives without salvage
  ExtractionReport report;  // what RunExtraction gives for that plan (nothing when it is not ready)
  // A single file whose first bytes read as an entry header that fits the
  // stream: what was written for the bundle is abandoned, and the caller
  // discards its target and extracts the file with RunExtraction.
  bool needsSecondReading = false;
};

// One reading of the set that inspects it as PlanExtraction does without
// salvage (stopping at the first problem) and, on the way, writes the
// stream's entries (BundleUnpacker), or the one file, into the target
// chosen. Whatever was written stays the target's until the caller knows
// from the plan whether the set was sound; when it was not, the file being
// written is abandoned and the report is empty.
OnePassExtraction ExtractInOnePass(const std::string& base, TargetChooser& chooser,
                                   const ExtractProgress& progress = {}, int workers = 1);

}  // namespace vamor
