// vamor verify: every block of every volume read and expanded, nothing
// written; either the set is sound or the first problem is named.
#include <cstdio>
#include <memory>
#include <string>

#include "manifest/manifest_check.h"
#include "inspect/set_inspection.h"
#include "tools/road_settings.h"
#include "recovery/set_files.h"
#include "tools/command.h"
#include "tools/span.h"
#include "terminal/encoding.h"
#include "terminal/progress_bar.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"
#include "tools/set_reading.h"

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

int RunVerify(const SetReadArgs& a) {
  // The manifest's digests are taken in the same reading; a damaged set,
  // whose walk stops at its first problem, is read once more to the end to
  // name every volume and file that differs.
  fileio::SetLock lock;
  SetInspection set;
  SealCheck seal;
  if (!ReadSet("verify", "verifying", a, true, &lock, &set, &seal)) return kExitFailure;

  if (!set.sound() || SealFailed(seal)) {
    if (!set.sound()) std::fprintf(stderr, "vamor verify: %s\n", ProblemLine(set.problems.front(), set.entries).c_str());
    PrintSealFindings("verify", seal);
    const std::string verdict = recovery::RecoveryVerdict(a.base, a.threads);
    if (!verdict.empty()) std::fprintf(stderr, "vamor verify: %s\n", verdict.c_str());
    return kExitFailure;
  }
  PrintSealFindings("verify", seal);
  int records = 0;
  for (const VolumeReport& v : set.walk.volumes) records += v.records;
  std::printf("%s: sound: %zu volume%s, %d records, %lld bytes expanded as TotalSize says; %s; %s\n",
              (a.shown.empty() ? a.base : a.shown).c_str(), set.walk.volumes.size(), set.walk.volumes.size() == 1 ? "" : "s", records,
              static_cast<long long>(set.walk.expandedBytes), StreamSummary(set).c_str(), SealSummary(seal).c_str());
  return kExitOk;
}

}  // namespace

void AddVerifyCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<SetReadArgs>();
  CLI::App* c = AddCommand(
      vamor, "verify",
      "Read and expand every block of ARCHIVE.VXC, ARCHIVE.001, ... without writing anything. Exit status 0 "
      "only for a sound set; otherwise the first problem is named (volume, offset, what). With the checksum "
      "manifest ARCHIVE.SHA256 beside the set, every volume and every file of the bundle whose bytes differ "
      "from those written is named too; without one, only the structure can be checked.",
      {"vamor verify /mnt/floppy/LEDGER"});
  AddSetReadOptions(c, a.get());
  commands.push_back({c, [a] { return OnSetOrItsDisks("verify", *a, RunVerify); }});
}

}  // namespace vamor::cli
