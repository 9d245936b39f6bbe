// vamor extract: the files of a set written into a directory (or the one
// file of a single-file set to a path), never deleting, never replacing
// without --force, never writing outside the directory; --salvage recovers
// the whole files of a damaged set. The files are staged and move into the
// directory at the end, all of them only when every check passed.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inspect/bundle_extract.h"
#include "tools/block_road.h"
#include "tools/command.h"
#include "tools/leftovers.h"
#include "terminal/encoding.h"
#include "inspect/extract_dir.h"
#include "terminal/progress_bar.h"
#include "inspect/manifest_extract.h"
#include "tools/manifest_cli.h"
#include "tools/paths.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the files go: DIR for a bundle; for a single-file set FILE, or into
// FILE under the archive's own name when it is a directory.
std::string OutputFolder(const std::string& base, const std::string& out, bool bundle, DirectoryTarget* target) {
  std::string dir = out;
  if (!bundle) {
    const bool into = IsDirectory(out);
    target->SetFixedName(BaseName(into ? base : out));
    if (!into) dir = DirName(out);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// How many files the extraction hands to its target: the whole entries with
// a safe name, the first of each name. Fewer were asked for: the set changed
// while it was read.
size_t FilesHandedOn(const ExtractionPlan& plan) {
  if (!plan.bundle) return plan.singleFileWhole ? 1 : 0;
  std::set<std::string> names;
  size_t n = 0;
  for (const SalvageEntry& e : plan.entries) {
    if (e.whole && UnsafeNameReason(e.info).empty() && names.insert(e.info.name).second) ++n;
  }
  return n;
}

struct ExtractArgs {
  bool force = false;
  bool salvage = false;
  bool quiet = false;
  bool verbose = false;
  std::string nameEncoding = "gbk";
  int threads = 1;
  std::string base;
  std::string out;
};

int RunExtract(const ExtractArgs& a) {
  const NameEncoding encoding = a.nameEncoding == "raw" ? NameEncoding::kRaw : NameEncoding::kGbk;
  const std::string& base = a.base;
  const std::string& out = a.out;
  const bool salvage = a.salvage;
  std::string error;

  ProgressBar bar(a.quiet);
  auto progress = [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); };
  bar.Start("checking");
  const ExtractionPlan plan = PlanExtraction(base, salvage, progress, a.threads);
  bar.Finish();
  if (!plan.ready) {
    std::fprintf(stderr, "vamor extract: %s; nothing written (--salvage recovers the files that are whole)\n",
                 ProblemLine(plan.problems.front(), {}).c_str());
    return kExitFailure;
  }
  for (const SetProblem& p : plan.problems) std::fprintf(stderr, "vamor extract: damaged: %s\n", DescribeProblem(p).c_str());
  const SealCheck seal = CheckVolumesAgainstManifest(base);
  if (!SealAllows("extract", seal, salvage)) return kExitFailure;

  // Every file is written into a staging folder of this run's own (beside
  // DIR, or inside it when it exists, so that the move never crosses a
  // mount point) and moves into DIR only at the end.
  DirectoryTarget target(encoding, a.force);
  const std::string dir = OutputFolder(base, out, plan.bundle, &target);
  const bool exists = IsDirectory(dir);
  const std::string stagingParent = exists ? dir : DirName(dir);
  ScratchFolder staging;
  if (const int e = MakeFolders(stagingParent); e != 0) {
    std::fprintf(stderr, "vamor extract: %s: %s\n", stagingParent.c_str(), std::strerror(e));
    return kExitFailure;
  }
  if (!staging.Create(stagingParent, ".vamor-extract-", &error)) {
    std::fprintf(stderr, "vamor extract: cannot write into '%s': %s; nothing written\n", stagingParent.c_str(),
                 error.c_str());
    return kExitFailure;
  }
  if (!target.OpenStaged(dir, staging.path(), &error)) {
    std::fprintf(stderr, "vamor extract: %s\n", error.c_str());
    return kExitFailure;
  }
  bar.Start("extracting");
  // Held to the manifest, a file is kept only with its own checksum.
  std::optional<ManifestCheckedTarget> checked;
  ExtractTarget* sink = &target;
  if (seal.Sealed()) sink = &checked.emplace(target, seal.manifest);
  ExtractionReport report = RunExtraction(base, plan, *sink, progress, a.threads);
  bar.Finish();
  const size_t unfound = NameUnfoundMembers("extract", seal, report);

  // Without --salvage the files move only when every one was read whole
  // (with its checksum, and the volumes still as the manifest records them);
  // with it, every file that was.
  bool whole = target.notWhole() == 0 && target.asked() == FilesHandedOn(plan) && unfound == 0;
  if (!salvage && whole && seal.Sealed()) {
    const SealCheck after = CheckVolumesAgainstManifest(base);
    if (after.state != SealState::kMatches) {
      PrintSealFindings("extract", after);
      whole = false;
    }
  }
  std::vector<DirectoryTarget::Unplaced> unplaced;
  if (salvage || whole) {
    // An interrupt finds the files in staging or in DIR, never half moved.
    const SignalsHeld held;
    if (!target.PlaceStaged(&unplaced, &error)) {
      std::fprintf(stderr, "vamor extract: %s; nothing written\n", error.c_str());
      return kExitFailure;
    }
  }
  const bool placed = salvage || whole;
  const size_t heldBack = placed ? 0 : target.staged();
  for (ExtractedEntry& e : report.entries) {
    if (e.outcome != EntryOutcome::kWritten) continue;
    if (!placed) {
      e.outcome = EntryOutcome::kRefused;
      continue;
    }
    for (const DirectoryTarget::Unplaced& u : unplaced) {
      if (u.gbkName != e.name) continue;
      e.outcome = EntryOutcome::kRefused;
      e.why = u.why;
    }
  }

  size_t written = 0;
  for (const ExtractedEntry& e : report.entries) {
    const std::string shown = plan.bundle ? QuotedName(e.name) : "'" + target.dir() + "/" + target.currentName() + "'";
    if (e.outcome == EntryOutcome::kWritten) {
      ++written;
      if (a.verbose) {
        std::printf("%12lld  %s\n", static_cast<long long>(e.size), plan.bundle ? FromGbk(e.name).c_str() : shown.c_str());
      }
    } else if (!e.why.empty()) {
      std::fprintf(stderr, "vamor extract: %s not written: %s\n", shown.c_str(), e.why.c_str());
    }
  }
  for (const std::string& note : plan.unplaced) std::fprintf(stderr, "vamor extract: lost: %s\n", note.c_str());
  if (!placed) {
    std::fprintf(stderr,
                 "vamor extract: nothing written into '%s' (%zu whole file%s held back): not every file of the set "
                 "was read back whole%s (--salvage writes the files that were)\n",
                 dir.c_str(), heldBack, heldBack == 1 ? "" : "s",
                 seal.Sealed() ? " and as its manifest records" : "");
  }
  if (plan.bundle) {
    std::printf("%zu of %zu files written into %s\n", written, report.entries.size(), target.dir().c_str());
  }
  return whole && report.AllWritten() && plan.unplaced.empty() ? kExitOk : kExitFailure;
}

}  // namespace

void AddExtractCommand(CLI::App& vamor, CommandList& commands) {
  auto a = std::make_shared<ExtractArgs>();
  CLI::App* c = AddCommand(
      vamor, "extract",
      "Write the files of ARCHIVE.VXC, ARCHIVE.001, ... into DIR (created when missing; the one file of a "
      "single-file set to FILE) without deleting anything or, unless --force, replacing anything. Names "
      "are converted from GBK to UTF-8. A damaged set is refused unless --salvage, and so is a set that "
      "differs from its checksum manifest ARCHIVE.SHA256; with --salvage only the files whose own checksum "
      "matches the manifest are written.",
      {"vamor extract /mnt/floppy/LEDGER recovered", "vamor extract --salvage /mnt/floppy/LEDGER recovered"});
  c->add_flag("--force", a->force, "replace files of the same name (a symbolic link is replaced, not followed)");
  c->add_flag("--salvage", a->salvage,
              "from a damaged set, write every file whose bytes are all known and name the others");
  c->add_option("--name-encoding", a->nameEncoding,
                "gbk (the default): names from GBK to UTF-8; raw: the stored bytes as they are")
      ->option_text("gbk|raw")
      ->check(CLI::IsMember({"gbk", "raw"}));
  c->add_flag("-v,--verbose", a->verbose, "name each file written, with its size, on stdout");
  AddThreadsOption(c, &a->threads);
  AddQuietFlag(c, &a->quiet, "draw no progress line");
  AddArchiveArgument(c, &a->base);
  AddArgument(c, "DIR|FILE", &a->out, "the folder to write into (a file for a single-file set)");
  commands.push_back({c, [a] { return RunExtract(*a); }});
}

}  // namespace vamor::cli
