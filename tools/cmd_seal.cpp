// vamor seal: the checksum manifest written for a set that exists already
// (one the DLL made, say) once the set has read back sound, so that from
// then on verify, restore and extract can tell a changed byte.
#include <cstdio>
#include <memory>
#include <string>

#include "inspect/set_inspection.h"
#include "manifest/manifest_check.h"
#include "terminal/progress_bar.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

struct SealArgs {
  bool quiet = false;
  int threads = 1;
  std::string base;
};

int RunSeal(const SealArgs& a) {
  fileio::SetLock lock;
  if (!LockSet("seal", a.base, fileio::LockMode::kExclusive, false, &lock)) return kExitFailure;
  const std::string path = ManifestPathFor(a.base);
  // A manifest that still describes this set stays; one that no longer
  // does is only replaced when it describes an earlier set.
  const SealCheck before = CheckManifest(a.base, a.quiet, a.threads);
  if (before.state == SealState::kMatches && before.manifestDamage.empty()) {
    std::printf("%s: already sealed: the set matches it\n", path.c_str());
    return kExitOk;
  }
  if (SealFailed(before)) {
    PrintSealFindings("seal", before);
    std::fprintf(stderr, "vamor seal: %s is kept: the set is not as it was written (remove the manifest to "
                         "seal the set as it is now)\n",
                 path.c_str());
    return kExitFailure;
  }

  // One reading verifies the set and takes the digests of what it read.
  ProgressBar bar(a.quiet);
  bar.Start("sealing");
  ManifestWalkMaker maker;
  const SetInspection set = InspectSet(
      a.base, true, [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); },
      a.threads, &maker.visitor());
  bar.Finish();
  if (!set.sound()) {
    std::fprintf(stderr, "vamor seal: %s; not sealed\n", ProblemLine(set.problems.front(), set.entries).c_str());
    return kExitFailure;
  }
  const Manifest manifest = maker.Result(set.walk);
  std::string why;
  if (!WriteManifestFile(path, manifest, &why)) {
    std::fprintf(stderr, "vamor seal: %s\n", why.c_str());
    return kExitFailure;
  }
  std::printf("%s: sealed %zu volume%s, %s\n", path.c_str(), manifest.volumes.size(),
              manifest.volumes.size() == 1 ? "" : "s",
              manifest.bundle ? ("a bundle of " + std::to_string(manifest.members.size()) + " files").c_str()
                              : "a single file");
  return kExitOk;
}

}  // namespace

void AddSealCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<SealArgs>();
  CLI::App* c = AddCommand(
      vamor, "seal",
      "Write the checksum manifest ARCHIVE.SHA256 for a set that exists already (one that VamorPub.dll made, "
      "say) once every block of it reads back sound, so that verify, restore and extract can tell from then on "
      "any byte changed in a volume. A manifest that the set still matches is left as it is; one that no longer "
      "matches is kept and the set is not sealed, unless it describes an earlier set that this one replaced.",
      {"vamor seal /mnt/floppy/LEDGER"});
  AddThreadsOption(c, &a->threads);
  AddQuietFlag(c, &a->quiet, "draw no progress line");
  AddArchiveArgument(c, &a->base);
  commands.push_back({c, [a] { return RunSeal(*a); }});
}

}  // namespace vamor::cli
