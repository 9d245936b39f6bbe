// vamor extract: the files of a set written into a directory (or the one
// file of a single-file set to a path), never deleting, never replacing
// without --force, never writing outside the directory; --salvage recovers
// the whole files of a damaged set.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "inspect/bundle_extract.h"
#include "tools/block_road.h"
#include "tools/command.h"
#include "tools/leftovers.h"
#include "terminal/encoding.h"
#include "inspect/extract_dir.h"
#include "terminal/progress_bar.h"
#include "inspect/manifest_extract.h"
#include "tools/manifest_cli.h"
#include "tools/set_messages.h"

namespace vamor::cli {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a single-file set goes: FILE, or into FILE when it is a directory,
// under the archive's own name.
bool OpenSingleFileTarget(const std::string& base, const std::string& path, DirectoryTarget* target,
                          std::string* error) {
  if (IsDirectory(path)) {
    target->SetFixedName(BaseName(base));
    return target->Open(path, error);
  }
  target->SetFixedName(BaseName(path));
  return target->Open(DirName(path), error);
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

  DirectoryTarget target(encoding, a.force);
  const bool opened = plan.bundle ? target.Open(out, &error) : OpenSingleFileTarget(base, out, &target, &error);
  if (!opened) {
    std::fprintf(stderr, "vamor extract: %s\n", error.c_str());
    return kExitFailure;
  }
  bar.Start("extracting");
  const PartFilesWatch watch(target.dir());
  // Held to the manifest, a file goes into place only with its own checksum.
  std::optional<ManifestCheckedTarget> checked;
  ExtractTarget* sink = &target;
  if (seal.Sealed()) sink = &checked.emplace(target, seal.manifest);
  const ExtractionReport report = RunExtraction(base, plan, *sink, progress, a.threads);
  bar.Finish();

  size_t written = 0;
  for (const ExtractedEntry& e : report.entries) {
    const std::string shown = plan.bundle ? QuotedName(e.name) : "'" + target.dir() + "/" + target.currentName() + "'";
    if (e.outcome == EntryOutcome::kWritten) {
      ++written;
      if (a.verbose) {
        std::printf("%12lld  %s\n", static_cast<long long>(e.size), plan.bundle ? FromGbk(e.name).c_str() : shown.c_str());
      }
    } else {
      std::fprintf(stderr, "vamor extract: %s not written: %s\n", shown.c_str(), e.why.c_str());
    }
  }
  for (const std::string& note : plan.unplaced) std::fprintf(stderr, "vamor extract: lost: %s\n", note.c_str());
  const size_t unfound = NameUnfoundMembers("extract", seal, report);
  if (plan.bundle) {
    std::printf("%zu of %zu files written into %s\n", written, report.entries.size(), target.dir().c_str());
  }
  return report.AllWritten() && plan.unplaced.empty() && unfound == 0 ? kExitOk : kExitFailure;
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
