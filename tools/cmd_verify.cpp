// vamor verify: every block of every volume read and expanded, nothing
// written; either the set is sound or the first problem is named.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/set_survey.h"
#include "tools/command.h"
#include "tools/encoding.h"
#include "tools/progress_bar.h"
#include "tools/set_messages.h"
#include "tools/set_options.h"

namespace vamor::cli {
namespace {

std::string StreamSummary(const SetInspection& set) {
  switch (set.kind) {
    case StreamKind::kEmpty: return "an empty stream";
    case StreamKind::kBundle: return "a bundle of " + std::to_string(set.entries.size()) + " files";
    case StreamKind::kSingleFile: return "a single file";
    case StreamKind::kDamagedBundle: return "a damaged bundle";
  }
  return "";
}

int RunVerify(const std::vector<std::string>& args) {
  ParsedArgs a;
  std::string error;
  if (!ParseSetArgs(args, {"--quiet"}, {}, 1, 1, &a, &error)) return UsageError("verify: " + error);
  const std::string& base = a.paths[0];

  ProgressBar bar(a.Has("--quiet"));
  bar.Start("verifying");
  const SetInspection set = InspectSet(base, true, [&bar](const InspectProgress& p) {
    bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes);
  });
  bar.Finish();

  if (!set.sound()) {
    std::fprintf(stderr, "vamor verify: %s\n", ProblemLine(set.problems.front(), set.entries).c_str());
    return kExitFailure;
  }
  int records = 0;
  for (const VolumeReport& v : set.walk.volumes) records += v.records;
  std::printf("%s: sound: %zu volume%s, %d records, %lld bytes expanded as TotalSize says; %s\n", base.c_str(),
              set.walk.volumes.size(), set.walk.volumes.size() == 1 ? "" : "s", records,
              static_cast<long long>(set.walk.expandedBytes), StreamSummary(set).c_str());
  return kExitOk;
}

}  // namespace

VAMOR_COMMAND(verify, "verify", "verify [--quiet] ARCHIVE",
              "read and expand every block of ARCHIVE.VXC, ARCHIVE.001, ... without writing; exit 0 only for a "
              "sound set, otherwise name the first problem (volume, offset, what); example: vamor verify "
              "/mnt/floppy/LEDGER",
              RunVerify);

}  // namespace vamor::cli
