// vamor repair: damaged, truncated, missing and swapped volumes (and the
// manifest) given back from the PAR2 recovery files beside the set, rebuilt
// in staging, held to the recovery files' MD5s and the manifest's SHA-256s,
// and only then moved into place; the files they replace are kept aside.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "manifest/manifest.h"
#include "common/path_text.h"
#include "manifest/sha256.h"
#include "fileio/paths.h"
#include "recovery/gf16.h"
#include "recovery/par2_format.h"
#include "recovery/repair.h"
#include "recovery/set_files.h"
#include "tools/road_settings.h"
#include "tools/command.h"
#include "tools/staged_repair.h"

namespace vamor::cli {
namespace {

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
  const recovery::GfTables tables;
  const std::unique_ptr<recovery::GfField> field = recovery::MakeBestGfField(tables);
  const recovery::RepairOutcome outcome = recovery::Repair(
      set, plan, PathFromText(folder), recovery::RepairStagingFor(a.base), recovery::RepairKeepFor(a.base),
      [&a](const std::vector<recovery::StagedFile>& staged, std::string* why) {
        return HoldToManifest(a.base, staged, why);
      },
      *field, tables, a.threads);
  if (!outcome.ok) {
    std::fprintf(stderr, "vamor repair: %s\n", outcome.error.c_str());
    if (!outcome.repaired.empty()) {
      for (const std::string& name : outcome.repaired) std::fprintf(stderr, "vamor repair: %s was put in place\n", name.c_str());
    }
    return kExitFailure;
  }
  std::string names;
  for (const std::string& name : outcome.repaired) names += (names.empty() ? "" : ", ") + name;
  std::printf("%s: repaired %s (%u slices rebuilt from %u recovery slices)", a.base.c_str(), names.c_str(),
              plan.lostSlices, plan.recoverySlices);
  if (!outcome.keptAside.empty()) std::printf("; the files they replaced are in %s", TextOfPath(recovery::RepairKeepFor(a.base)).c_str());
  std::printf("\n");
  return kExitOk;
}

}  // namespace

void AddRepairCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<RepairArgs>();
  CLI::App* c = AddCommand(
      vamor, "repair",
      "Give back damaged, truncated, missing or swapped volumes of a set (and its manifest) from the PAR2 "
      "recovery files beside it (vamor protect writes them; par2 create's serve too). Each file is rebuilt in "
      "the folder ARCHIVE.repair beside the set, held to the recovery files' MD5 and to the manifest, and only "
      "then moved into place, the file it replaces kept in ARCHIVE.damaged. When the damage is beyond the "
      "recovery, says how many slices are short and which volumes, exit status 1, and changes nothing.",
      {"vamor repair /mnt/floppy/LEDGER"});
  AddThreadsOption(c, &a->threads);
  AddQuietFlag(c, &a->quiet, "draw no progress line");
  AddArchiveArgument(c, &a->base);
  commands.push_back({c, [a] { return RunRepair(*a); }});
}

}  // namespace vamor::cli
