// vamor protect: PAR2 recovery files beside a set that reads back sound
// (sealed first when it has no manifest), from which vamor repair, par2
// repair and the other PAR2 tools can give back damaged or lost volumes.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "common/path_text.h"
#include "inspect/set_inspection.h"
#include "manifest/manifest_check.h"
#include "recovery/gf16.h"
#include "recovery/protect.h"
#include "recovery/set_files.h"
#include "tools/backup_recovery.h"
#include "terminal/progress_bar.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

struct ProtectArgs {
  bool quiet = false;
  int threads = 1;
  std::string base;
  RecoveryRequest recovery;
};

// The manifest of a set that reads back sound: the one beside it when the set
// matches it, else one written now from a reading of the set (as seal does).
// The set's files the recovery covers: every volume its manifest lists, and
// the manifest.
std::vector<std::string> SetFileNames(const std::string& base, const Manifest& manifest) {
  std::vector<std::string> names;
  for (const ManifestVolume& v : manifest.volumes) names.push_back(v.name);
  names.push_back(FileNameOf(ManifestPathFor(base)));
  return names;
}

bool SoundManifest(const ProtectArgs& a, Manifest* manifest) {
  const SealCheck before = CheckManifest(a.base, a.quiet, a.threads);
  if (before.state == SealState::kMatches) {
    *manifest = before.manifest;
    return true;
  }
  if (before.state != SealState::kUnsealed) {
    PrintSealFindings("protect", before);
    std::fprintf(stderr, "vamor protect: %s does not verify sound against %s: no recovery files written (vamor "
                         "repair gives back a damaged set that has them)\n",
                 a.base.c_str(), ManifestPathFor(a.base).c_str());
    return false;
  }
  ProgressBar bar(a.quiet);
  bar.Start("sealing");
  ManifestWalkMaker maker;
  const SetInspection set = InspectSet(
      a.base, true, [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); },
      a.threads, &maker.visitor());
  bar.Finish();
  if (!set.sound()) {
    std::fprintf(stderr, "vamor protect: %s; no recovery files written\n",
                 ProblemLine(set.problems.front(), set.entries).c_str());
    return false;
  }
  *manifest = maker.Result(set.walk);
  const std::string path = ManifestPathFor(a.base);
  std::string why;
  if (!WriteManifestFile(path, *manifest, &why)) {
    std::fprintf(stderr, "vamor protect: %s\n", why.c_str());
    return false;
  }
  std::printf("%s: sealed %zu volume%s\n", path.c_str(), manifest->volumes.size(),
              manifest->volumes.size() == 1 ? "" : "s");
  return true;
}

int RunProtect(const ProtectArgs& a) {
  double percent = 0;
  if (!CheckRecoveryRequest("protect", a.recovery, &percent)) return kExitUsage;
  // One writer per set, for the whole run: the set is sealed and read as it
  // stands, and its recovery files are replaced.
  fileio::SetLock lock;
  if (!LockSet("protect", a.base, fileio::LockMode::kExclusive, false, &lock)) return kExitFailure;
  Manifest manifest;
  if (!SoundManifest(a, &manifest)) return kExitFailure;

  int64_t volumeSize = 0;
  for (const ManifestVolume& v : manifest.volumes) volumeSize = std::max(volumeSize, v.size);
  const recovery::ProtectOptions options =
      RecoveryOptions(a.recovery, percent, static_cast<uint64_t>(volumeSize), a.threads);
  const recovery::GfArithmetic gf;
  const auto before = recovery::RecoveryFilesOf(a.base);
  const recovery::ProtectReport report =
      recovery::Protect(recovery::RecoveryInputs(a.base, SetFileNames(a.base, manifest)), recovery::RecoveryIndexFor(a.base), options, *gf.field, gf.tables);
  if (!report.ok) {
    std::fprintf(stderr, "vamor protect: %s; no recovery files written\n", report.error.c_str());
    return kExitFailure;
  }
  // Recovery files of an earlier protect that the new ones did not replace
  // describe the set as it was: they go now that the new ones are in place.
  for (const auto& old : before) {
    if (std::find(report.written.begin(), report.written.end(), old) == report.written.end()) {
      fileio::RemoveFile(TextOfPath(old), true);
    }
  }
  std::printf("%s:\n", RecoveryWritten(a.base, report, manifest.volumes.size()).c_str());
  for (const auto& p : report.written) std::printf("  %s\n", TextOfPath(p.filename()).c_str());
  return kExitOk;
}

}  // namespace

void AddProtectCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<ProtectArgs>();
  CLI::App* c = AddCommand(
      vamor, "protect",
      "Write PAR2 recovery files beside a set that reads back sound: ARCHIVE.par2 (which volumes and slices "
      "there are, with their checksums) and ARCHIVE.volXX+YY.par2 (the recovery slices), each of them fitting a "
      "medium of the set's volume size unless --recovery-size says otherwise. The input files are every volume "
      "and the manifest ARCHIVE.SHA256; a set without a manifest is sealed first, a set that differs from its "
      "manifest is refused. vamor repair, par2 repair and other PAR2 tools give back from them any damaged, "
      "truncated or lost volumes up to as many slices as there are recovery slices.",
      {"vamor protect /mnt/floppy/LEDGER", "vamor protect --recovery 20% --slice-size 4096 BAK"});
  c->add_option("--recovery", a->recovery.share, "recovery slices as a share of the set's slices (default 10%)")
      ->option_text("N%");
  c->add_option("--recovery-size", a->recovery.fileSize,
                "the largest recovery file in bytes (default: the set's volume size, so that each fits a medium)")
      ->option_text("BYTES");
  c->add_option("--slice-size", a->recovery.sliceSize,
                "the slice in bytes, a multiple of 512 (default: the largest volume, or a whole part of it so that "
                "a small set has 100 slices, at least 4096)")
      ->option_text("BYTES");
  AddThreadsOption(c, &a->threads);
  AddQuietFlag(c, &a->quiet, "draw no progress line");
  AddArchiveArgument(c, &a->base);
  commands.push_back({c, [a] { return RunProtect(*a); }});
}

}  // namespace vamor::cli
