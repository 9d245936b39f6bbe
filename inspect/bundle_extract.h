// Non-destructive extraction of a set: a plan made by reading the set
// (refused for a damaged set unless salvaging), then a walk that hands the
// bytes of every whole entry with a safe name to an ExtractTarget. Where
// and how files are created is the target's business; nothing here writes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "inspect/bundle_salvage.h"
#include "inspect/set_inspection.h"

namespace vamor {

class ExtractTarget {
 public:
  virtual ~ExtractTarget() = default;
  // Starts the file of one entry (gbkName is empty for a single-file
  // archive). False, with why, when it cannot or must not be created.
  virtual bool Begin(const std::string& gbkName, std::string* why) = 0;
  virtual bool Write(const uint8_t* data, size_t size, std::string* why) = 0;
  // The file is whole: puts it in place under its name.
  virtual bool Commit(std::string* why) = 0;
  // The file is not whole: removes what Begin made.
  virtual void Abandon() = 0;
};

struct ExtractionPlan {
  bool ready = false;                // false: damaged, and no salvage asked for
  std::vector<SetProblem> problems;  // the first only, unless salvaging
  bool bundle = false;               // false: a single file
  std::vector<SalvageEntry> entries;
  std::vector<std::string> unplaced;
  int64_t streamSize = 0;            // single file: its size when whole
  bool singleFileWhole = false;
};

using ExtractProgress = std::function<void(const InspectProgress&)>;

// Reads the set: once without salvage (the verify walk), twice with it (the
// layout, then the entries found in it). workers: as WalkSet takes it.
ExtractionPlan PlanExtraction(const std::string& base, bool salvage, const ExtractProgress& progress = {},
                              int workers = 1);

enum class EntryOutcome {
  kWritten,
  kLost,        // not whole in the set
  kUnsafeName,  // would name something other than a plain file of the target
  kRefused,     // the target declined or failed (exists, cannot be created, ...)
};

struct ExtractedEntry {
  std::string name;  // GBK, as the reader takes it
  int64_t size = 0;
  EntryOutcome outcome = EntryOutcome::kLost;
  std::string why;
};

struct ExtractionReport {
  std::vector<ExtractedEntry> entries;  // single file: one, with an empty name
  bool AllWritten() const;
};

// Names that never reach a target: a NUL byte in the field, a separator of
// either kind, a drive colon, ".", ".." or nothing. Empty when safe.
std::string UnsafeNameReason(const BundleEntryInfo& entry);

ExtractionReport RunExtraction(const std::string& base, const ExtractionPlan& plan, ExtractTarget& target,
                               const ExtractProgress& progress = {}, int workers = 1);

}  // namespace vamor
