// vamor extract: the files of a set written into a directory (or the one
// file of a single-file set to a path), never deleting, never replacing
// without --force, never writing outside the directory; --salvage recovers
// the whole files of a damaged set.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/bundle_extract.h"
#include "tools/command.h"
#include "tools/encoding.h"
#include "tools/extract_dir.h"
#include "tools/progress_bar.h"
#include "tools/set_messages.h"
#include "tools/set_options.h"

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

int RunExtract(const std::vector<std::string>& args) {
  ParsedArgs a;
  std::string error;
  if (!ParseSetArgs(args, {"--force", "--salvage", "--quiet"}, {"--name-encoding"}, 2, 2, &a, &error)) {
    return UsageError("extract: " + error);
  }
  NameEncoding encoding = NameEncoding::kGbk;
  if (a.values.count("--name-encoding")) {
    const std::string& e = a.values["--name-encoding"];
    if (e == "raw") {
      encoding = NameEncoding::kRaw;
    } else if (e != "gbk") {
      return UsageError("extract: --name-encoding wants gbk or raw");
    }
  }
  const std::string& base = a.paths[0];
  const std::string& out = a.paths[1];
  const bool salvage = a.Has("--salvage");

  ProgressBar bar(a.Has("--quiet"));
  auto progress = [&bar](const InspectProgress& p) { bar.Update(p.bytes, p.totalSize, p.volume, !p.moreVolumes); };
  bar.Start("checking");
  const ExtractionPlan plan = PlanExtraction(base, salvage, progress);
  bar.Finish();
  if (!plan.ready) {
    std::fprintf(stderr, "vamor extract: %s; nothing written (--salvage recovers the files that are whole)\n",
                 ProblemLine(plan.problems.front(), {}).c_str());
    return kExitFailure;
  }
  for (const SetProblem& p : plan.problems) std::fprintf(stderr, "vamor extract: damaged: %s\n", DescribeProblem(p).c_str());

  DirectoryTarget target(encoding, a.Has("--force"));
  const bool opened = plan.bundle ? target.Open(out, &error) : OpenSingleFileTarget(base, out, &target, &error);
  if (!opened) {
    std::fprintf(stderr, "vamor extract: %s\n", error.c_str());
    return kExitFailure;
  }
  bar.Start("extracting");
  const ExtractionReport report = RunExtraction(base, plan, target, progress);
  bar.Finish();

  size_t written = 0;
  for (const ExtractedEntry& e : report.entries) {
    const std::string shown = plan.bundle ? QuotedName(e.name) : "'" + target.dir() + "/" + target.currentName() + "'";
    if (e.outcome == EntryOutcome::kWritten) {
      ++written;
      std::printf("%12lld  %s\n", static_cast<long long>(e.size), plan.bundle ? FromGbk(e.name).c_str() : shown.c_str());
    } else {
      std::fprintf(stderr, "vamor extract: %s not written: %s\n", shown.c_str(), e.why.c_str());
    }
  }
  for (const std::string& note : plan.unplaced) std::fprintf(stderr, "vamor extract: lost: %s\n", note.c_str());
  if (plan.bundle) {
    std::printf("%zu of %zu files written into %s\n", written, report.entries.size(), target.dir().c_str());
  }
  return report.AllWritten() && plan.unplaced.empty() ? kExitOk : kExitFailure;
}

}  // namespace

VAMOR_COMMAND(extract, "extract",
              "extract [--force] [--salvage] [--name-encoding gbk|raw] [--quiet] ARCHIVE DIR|FILE",
              "write the files of ARCHIVE.VXC... into DIR (created if missing; a single-file archive to FILE) "
              "without deleting or, unless --force, replacing anything; names from GBK to UTF-8 (raw: bytes as "
              "they are); --salvage writes every file a damaged set still holds whole and names the rest; "
              "example: vamor extract --salvage /mnt/floppy/LEDGER recovered",
              RunExtract);

}  // namespace vamor::cli
