// vamor protect: PAR2 recovery files beside a set that reads back sound
// (sealed first when it has no manifest), from which vamor repair, par2
// repair and the other PAR2 tools can give back damaged or lost volumes.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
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
#include "tools/place_recovery.h"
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

// A manifest written now goes into the staging folder at stagedBase, to come
// into place with the recovery files (*sealed then says so).
bool SoundManifest(const ProtectArgs& a, const std::string& stagedBase, Manifest* manifest, bool* sealed) {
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
  std::string why;
  if (!WriteManifestFile(ManifestPathFor(stagedBase), *manifest, &why)) {
    std::fprintf(stderr, "vamor protect: %s\n", why.c_str());
    return false;
  }
  *sealed = true;
  return true;
}

int RunProtect(const ProtectArgs& a) {
  double percent = 0;
  if (!CheckRecoveryRequest("protect", a.recovery, &percent)) return kExitUsage;
  // One writer per set, for the whole run: the set is sealed and read as it
  // stands, and its recovery files are replaced.
  fileio::SetLock lock;
  if (!LockSet("protect", a.base, fileio::LockMode::kExclusive, false, &lock)) return kExitFailure;
  // The recovery files (and the manifest, when the set is sealed now) are
  // written into a staging folder of this run's beside the set, each
  // synced, then come into place under an intent record (the old ones
  // aside, each new one in, the record last): a run killed at any moment
  // leaves the set with its old files or with the new ones.
  const std::string folder = fileio::DirName(a.base);
  fileio::ScratchFolder staging;
  if (!staging.Create(folder, ".vamor-protect-")) {
    std::fprintf(stderr, "vamor protect: cannot write into '%s': %s; no recovery files written\n", folder.c_str(),
                 staging.error().reason().c_str());
    return kExitFailure;
  }
  const std::string stagedBase = fileio::JoinPath(staging.path(), fileio::BaseName(a.base));
  Manifest manifest;
  bool sealed = false;
  if (!SoundManifest(a, stagedBase, &manifest, &sealed)) return kExitFailure;

  int64_t volumeSize = 0;
  for (const ManifestVolume& v : manifest.volumes) volumeSize = std::max(volumeSize, v.size);
  const recovery::ProtectOptions options =
      RecoveryOptions(a.recovery, percent, static_cast<uint64_t>(volumeSize), a.threads);
  const recovery::GfArithmetic gf;
  std::vector<recovery::InputFile> inputs = recovery::RecoveryInputs(a.base, SetFileNames(a.base, manifest));
  if (sealed) inputs.back().path = PathFromText(ManifestPathFor(stagedBase));
  const recovery::ProtectReport report =
      recovery::Protect(inputs, recovery::RecoveryIndexFor(stagedBase), options, *gf.field, gf.tables);
  if (!report.ok) {
    std::fprintf(stderr, "vamor protect: %s; no recovery files written\n", report.error.c_str());
    return kExitFailure;
  }
  fileio::TestKillPoint("staged");
  fileio::Journal journal;
  journal.run = fileio::ThisRun();
  journal.what = "protect";
  journal.staging = fileio::BaseName(staging.path());
  std::vector<std::string> written;
  if (sealed) {
    if (const fileio::FileError synced = fileio::SyncFile(ManifestPathFor(stagedBase)); synced.failed()) {
      std::fprintf(stderr, "vamor protect: '%s' cannot be synced: %s; no recovery files written\n",
                   synced.path.c_str(), synced.reason().c_str());
      return kExitFailure;
    }
    journal.entries.push_back({FileNameOf(ManifestPathFor(a.base)), true, fileio::StatusOf(ManifestPathFor(a.base), false).exists()});
  }
  for (const auto& p : report.written) {
    const std::string name = TextOfPath(p.filename());
    written.push_back(name);
    journal.entries.push_back({name, true, fileio::StatusOf(fileio::JoinPath(folder, name), false).exists()});
  }
  // Recovery files of an earlier protect that the new ones do not replace
  // describe the set as it was: they go with the record.
  for (const auto& old : recovery::RecoveryFilesOf(a.base)) {
    const std::string name = TextOfPath(old.filename());
    if (std::find(written.begin(), written.end(), name) == written.end()) journal.entries.push_back({name, false, true});
  }
  if (!ReplaceUnderRecord("protect", a.base, journal, "the new recovery files for '" + a.base + "'")) {
    return kExitFailure;
  }
  if (sealed) {
    std::printf("%s: sealed %zu volume%s\n", ManifestPathFor(a.base).c_str(), manifest.volumes.size(),
                manifest.volumes.size() == 1 ? "" : "s");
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
