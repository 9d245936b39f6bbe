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

struct VerifyArgs {
  bool quiet = false;
  bool noWait = false;
  int threads = 1;
  std::string base;
  std::string span;  // the disks' mount point, with --span
  std::string shown;  // the set as the user knows it ("": base)
};

int RunVerify(const VerifyArgs& a) {
  fileio::SetLock lock;
  if (!LockSet("verify", a.base, fileio::LockMode::kShared, a.noWait, &lock)) return kExitFailure;
  if (NoSuchSet("verify", a.base)) return kExitFailure;
  ProgressBar bar(a.quiet);
  bar.Start("verifying");
  // The manifest's digests are taken in the same reading; a damaged set,
  // whose walk stops at its first problem, is read once more to the end to
  // name every volume and file that differs.
  ManifestWalkCheck sealWalk(a.base);
  SetInspection set = InspectSet(
      a.base, true, [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); },
      a.threads, sealWalk.visitor());
  bar.Finish();
  SealCheck seal = set.sound() ? sealWalk.Result(set.walk) : CheckManifest(a.base, a.quiet, a.threads);
  ShowOnDisks(a.base, a.shown, &set, &seal);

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
  auto a = std::make_shared<VerifyArgs>();
  CLI::App* c = AddCommand(
      vamor, "verify",
      "Read and expand every block of ARCHIVE.VXC, ARCHIVE.001, ... without writing anything. Exit status 0 "
      "only for a sound set; otherwise the first problem is named (volume, offset, what). With the checksum "
      "manifest ARCHIVE.SHA256 beside the set, every volume and every file of the bundle whose bytes differ "
      "from those written is named too; without one, only the structure can be checked.",
      {"vamor verify /mnt/floppy/LEDGER"});
  AddThreadsOption(c, &a->threads);
  AddQuietFlag(c, &a->quiet, "draw no progress line");
  AddNoWaitFlag(c, &a->noWait);
  AddSpanOption(c, &a->span, "read the set from removable disks inserted in turn at MOUNTPOINT, each when asked for, before anything else");
  AddArchiveArgument(c, &a->base);
  commands.push_back({c, [a] {
                        VerifyArgs args = *a;
                        SpanStaging staged;
                        if (const int status = ReadFromSpan("verify", a->span, &staged, &args.base); status != 0) return status;
                        args.shown = staged.shown();
                        return RunVerify(args);
                      }});
}

}  // namespace vamor::cli
