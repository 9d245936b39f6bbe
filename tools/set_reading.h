// What list and verify share: the set named on the command line (or gathered
// from its disks with --span), read once under its shared lock with the
// progress line, the manifest's digests taken in the same reading.
#pragma once

#include <functional>
#include <string>

#include "fileio/staging.h"
#include "inspect/set_inspection.h"
#include "manifest/manifest_check.h"

namespace CLI {
class App;
}

namespace vamor::cli {

struct SetReadArgs {
  bool quiet = false;
  bool noWait = false;
  int threads = 1;
  std::string base;
  std::string span;   // the disks' mount point, with --span
  std::string shown;  // the set as the user knows it ("": base)
};

// --threads, -q, --no-wait, --span and ARCHIVE.
void AddSetReadOptions(CLI::App* command, SetReadArgs* args);

// run(args) on the set itself or, with --span, on the copy gathered from
// its disks (args.base the copy, args.shown the set on the disks).
int OnSetOrItsDisks(const char* command, const SetReadArgs& given, const std::function<int(const SetReadArgs&)>& run);

// Reads the set into *set and holds it to its manifest into *seal, under
// the shared lock *lock; false, said on standard error, when the set is
// held by another run (with --no-wait) or is not there. stopAtFirstProblem:
// the walk ends at the first problem, and a damaged set is then read once
// more to the end against its manifest to name every volume and file that
// differs.
bool ReadSet(const char* command, const char* doing, const SetReadArgs& a, bool stopAtFirstProblem,
             fileio::SetLock* lock, SetInspection* set, SealCheck* seal);

}  // namespace vamor::cli
