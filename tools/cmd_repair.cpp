// vamor repair: damaged, truncated, missing and swapped volumes (and the
// manifest) given back from the PAR2 recovery files beside the set, rebuilt
// in a staging folder of the run's beside the set, held to the recovery
// files' MD5s and the manifest's SHA-256s, and only then moved into place
// under an intent record, as a backup's volumes are.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "manifest/manifest.h"
#include "common/path_text.h"
#include "manifest/sha256.h"
#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "recovery/gf16.h"
#include "recovery/par2_format.h"
#include "recovery/repair.h"
#include "recovery/set_files.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/place_recovery.h"
#include "tools/staged_repair.h"

namespace vamor::cli {
namespace {

bool IsFile(const std::string& path) { return fileio::StatusOf(path, false).regular(); }

struct RepairArgs {
  bool quiet = false;
  int threads = 1;
  std::string base;
};

int RunRepair(const RepairArgs& a) {
  // One writer per set, for the whole run: volumes are moved into place.
  fileio::SetLock lock;
  if (!LockSet("repair", a.base, fileio::LockMode::kExclusive, false, &lock)) return kExitFailure;
  const auto files = recovery::RecoveryFilesOf(a.base);
  if (files.empty()) {
    std::fprintf(stderr, "vamor repair: no recovery files beside the set (%s, %s.vol*.par2); vamor protect "
                         "writes them\n",
                 TextOfPath(recovery::RecoveryIndexFor(a.base)).c_str(), a.base.c_str());
    return kExitFailure;
  }
  const recovery::RecoverySet set = recovery::ReadRecoverySet(files);
  for (const std::string& p : set.problems) std::fprintf(stderr, "vamor repair: %s\n", p.c_str());
  if (!set.Usable()) {
    std::fprintf(stderr, "vamor repair: the recovery files cannot serve: %s\n",
                 set.found ? "a file of the set is not described in any of them" : "no sound main packet in them");
    if (!set.creator.empty()) std::fprintf(stderr, "vamor repair: they were written by %s\n", set.creator.c_str());
    return kExitFailure;
  }
  // The recovery set may only name the set's own files.
  const std::string prefix = fileio::BaseName(a.base) + ".";
  for (const recovery::DescribedFile& f : set.files) {
    if (f.name.rfind(prefix, 0) != 0 || !recovery::SafeFileName(f.name)) {
      std::fprintf(stderr, "vamor repair: the recovery files describe \"%s\", which is no file of %s; nothing "
                           "was changed\n",
                   f.name.c_str(), a.base.c_str());
      return kExitFailure;
    }
  }

  recovery::RepairOptions options;
  options.threads = a.threads;
  options.candidates = recovery::FilesBesideSet(a.base);
  const std::string folder = fileio::DirName(a.base);
  const recovery::RepairPlan plan = recovery::Examine(set, PathFromText(folder), options);
  if (!plan.usable) {
    std::fprintf(stderr, "vamor repair: %s; nothing was changed\n", plan.error.c_str());
    return kExitFailure;
  }
  if (!plan.Needed()) {
    std::printf("%s: all %zu files intact (%u recovery slices at hand); nothing to repair\n", a.base.c_str(),
                plan.files.size(), plan.recoverySlices);
    return kExitOk;
  }
  // In the order of the names, not of the recovery set.
  std::vector<recovery::FileFinding> findings = plan.files;
  std::sort(findings.begin(), findings.end(),
            [](const recovery::FileFinding& x, const recovery::FileFinding& y) { return x.name < y.name; });
  for (const recovery::FileFinding& f : findings) {
    if (f.condition != recovery::FileCondition::kIntact) {
      std::printf("%s: %s\n", f.name.c_str(), recovery::DescribeFinding(f).c_str());
    }
  }
  if (!plan.Possible()) {
    std::string beyond;
    for (const recovery::FileFinding& f : findings) {
      if (f.goodSlices < f.slices) beyond += (beyond.empty() ? "" : ", ") + f.name;
    }
    std::fprintf(stderr, "vamor repair: not repairable: %u slices lost, %u recovery slices: %u slices short; "
                         "beyond repair: %s; nothing was changed\n",
                 plan.lostSlices, plan.recoverySlices, plan.lostSlices - plan.recoverySlices, beyond.c_str());
    return kExitFailure;
  }
  // 1. Every file not whole rebuilt into a staging folder of this run's
  // beside the set, held to the recovery files' MD5s and the manifest,
  // each synced: a failure here leaves the set as it was.
  fileio::ScratchFolder staging;
  if (!staging.Create(folder, ".vamor-repair-")) {
    std::fprintf(stderr, "vamor repair: cannot write into '%s': %s; nothing was changed\n", folder.c_str(),
                 staging.error().reason().c_str());
    return kExitFailure;
  }
  const recovery::GfTables tables;
  const std::unique_ptr<recovery::GfField> field = recovery::MakeBestGfField(tables);
  const recovery::RepairOutcome outcome = recovery::Rebuild(
      set, plan, PathFromText(folder), PathFromText(staging.path()),
      [&a](const std::vector<recovery::StagedFile>& staged, std::string* why) {
        return HoldToManifest(a.base, staged, why);
      },
      *field, tables, a.threads);
  if (!outcome.ok) {
    std::fprintf(stderr, "vamor repair: %s\n", outcome.error.c_str());
    return kExitFailure;
  }
  // 2. What a replaced file holds goes with it, but for a file in which
  // not one slice is of the set (another set's volume, say) and which is
  // no other file of the set under a wrong name: a user may want that one,
  // and it is kept beside the set as NAME.replaced.
  std::vector<std::pair<std::string, std::string>> keptAs;  // a name in place, and the name it is kept as
  for (const recovery::FileFinding& f : findings) {
    const std::string path = fileio::JoinPath(folder, f.name);
    if (f.condition != recovery::FileCondition::kDamaged || f.goodSlices > 0 || !IsFile(path)) continue;
    bool another = false;
    for (const recovery::FileFinding& g : findings) {
      another = another || (!g.foundAt.empty() && TextOfPath(g.foundAt.filename()) == f.name);
    }
    if (another || fileio::StatusOf(path, false).size == 0) continue;
    std::string name = f.name + ".replaced";
    for (int n = 1; fileio::StatusOf(fileio::JoinPath(folder, name), false).exists(); ++n) {
      name = f.name + ".replaced." + std::to_string(n);
    }
    if (const fileio::FileError copied = fileio::CopyFile(path, fileio::JoinPath(staging.path(), name));
        copied.failed()) {
      std::fprintf(stderr, "vamor repair: '%s' cannot be kept: %s; nothing was changed\n", path.c_str(),
                   copied.reason().c_str());
      return kExitFailure;
    }
    if (const fileio::FileError synced = fileio::SyncFile(fileio::JoinPath(staging.path(), name)); synced.failed()) {
      std::fprintf(stderr, "vamor repair: '%s' cannot be synced: %s; nothing was changed\n", synced.path.c_str(),
                   synced.reason().c_str());
      return kExitFailure;
    }
    keptAs.emplace_back(f.name, name);
  }
  fileio::TestKillPoint("staged");
  // 3. Under an intent record beside the set, as a backup's: each replaced
  // file aside, each rebuilt one in place, then the record goes and with
  // it the old files; a run killed among the moves is finished or undone
  // by the next vamor on the set.
  fileio::Journal journal;
  journal.run = fileio::ThisRun();
  journal.what = "repair";
  journal.staging = fileio::BaseName(staging.path());
  for (const std::string& name : outcome.repaired) {
    journal.entries.push_back({name, true, IsFile(fileio::JoinPath(folder, name))});
  }
  for (const auto& [name, as] : keptAs) journal.entries.push_back({as, true, false});
  if (!ReplaceUnderRecord("repair", a.base, journal, "the repaired set at '" + a.base + "'")) return kExitFailure;
  std::string names;
  for (const std::string& name : outcome.repaired) names += (names.empty() ? "" : ", ") + name;
  std::printf("%s: repaired %s (%u slices rebuilt from %u recovery slices)\n", a.base.c_str(), names.c_str(),
              plan.lostSlices, plan.recoverySlices);
  for (const auto& [name, as] : keptAs) {
    std::printf("%s: what stood under that name holds nothing of the set; it is kept as %s\n", name.c_str(),
                fileio::JoinPath(folder, as).c_str());
  }
  return kExitOk;
}

}  // namespace

void AddRepairCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<RepairArgs>();
  CLI::App* c = AddCommand(
      vamor, "repair",
      "Give back damaged, truncated, missing or swapped volumes of a set (and its manifest) from the PAR2 "
      "recovery files beside it (vamor protect writes them; par2 create's serve too). Each file is rebuilt in "
      "a hidden staging folder beside the set, held to the recovery files' MD5 and to the manifest, and only "
      "then moved into place under an intent record, so that a run killed at any moment leaves the damaged set "
      "or the repaired one; the damaged files go once the repaired ones are in place (a file holding nothing of "
      "the set is kept as NAME.replaced). When the damage is beyond the "
      "recovery, says how many slices are short and which volumes, exit status 1, and changes nothing.",
      {"vamor repair /mnt/floppy/LEDGER"});
  AddThreadsOption(c, &a->threads);
  AddQuietFlag(c, &a->quiet, "draw no progress line");
  AddArchiveArgument(c, &a->base);
  commands.push_back({c, [a] { return RunRepair(*a); }});
}

}  // namespace vamor::cli
