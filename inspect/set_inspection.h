// What list and verify learn from a set: the walk over its volumes with the
// stream parsed as a bundle on the way, block by block. Read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "inspect/bundle_scan.h"
#include "inspect/set_walk.h"

namespace vamor {

struct SetInspection {
  SetWalk walk;
  std::vector<SetProblem> problems;  // in the order found
  // Known only when the whole stream was read: otherwise kSingleFile with no
  // entries.
  bool streamRead = false;
  StreamKind kind = StreamKind::kSingleFile;
  std::vector<BundleEntryInfo> entries;

  bool sound() const { return problems.empty(); }
  int64_t storedBytes() const;
  bool totalMatches() const { return walk.totalKnown && walk.expandedBytes == walk.totalSize; }
};

struct InspectProgress {
  int volume = 0;           // place of the volume being read
  bool moreVolumes = true;  // its header says more follow (or none read yet)
  int64_t bytes = 0;        // expanded so far
  int32_t totalSize = 0;    // from the first header, 0 before it
};

// Takes a volume's place and header into state, as VolumeStarted gives it.
void TrackVolume(const VolumeReport& v, InspectProgress* state);

// stopAtFirstProblem: verify; otherwise every volume is looked at (list).
// progress, when given, is called after every volume start and block.
// workers: as WalkSet takes it. tee, when given, sees the walk's volumes,
// blocks and losses as well, in the same order (an extraction that writes
// on the way, the manifest's digests taken on the way); its answer to a
// problem is not asked.
SetInspection InspectSet(const std::string& base, bool stopAtFirstProblem,
                         const std::function<void(const InspectProgress&)>& progress = {}, int workers = 1,
                         SetVisitor* tee = nullptr);

}  // namespace vamor
