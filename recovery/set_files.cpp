/*
 * Finds the recovery files that belong to a base path by their names, and reports on or repairs
 * the set they describe. The lookups share one folder, that of the base, and tell recovery files
 * from the others by prefix and the .par2 ending. RecoveryVerdict chains lookup, reading and
 * Examine into one line of text and writes nothing; RepairIntoCopy fills a separate folder, so
 * that the set itself stays as it is.
 */
#include "recovery/set_files.h"

#include <algorithm>
#include <system_error>

#include "common/path_text.h"

namespace vamor::recovery {
namespace {

namespace fs = std::filesystem;

// A base without a folder, such as "backup", has an empty parent path, which cannot be listed; "."
// stands for the current folder instead.
fs::path FolderOf(const std::string& base) {
  const fs::path folder = PathFromText(base).parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Appended to the text rather than set as an extension, which would turn "disk.a" into "disk.par2"
// instead of "disk.a.par2".
fs::path RecoveryIndexFor(const std::string& base) { return PathFromText(base + ".par2"); }

// The volumes are returned even when the index file is missing. A folder that cannot be listed
// gives no volumes, not an error.
std::vector<fs::path> RecoveryFilesOf(const std::string& base) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(RecoveryIndexFor(base), ec)) files.push_back(RecoveryIndexFor(base));
  const std::string prefix = TextOfPath(PathFromText(base).filename()) + ".vol";
  std::vector<fs::path> volumes;
  for (fs::directory_iterator it(FolderOf(base), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = TextOfPath(it->path().filename());
    if (name.rfind(prefix, 0) == 0 && EndsWith(name, ".par2") && it->is_regular_file(ec)) volumes.push_back(it->path());
  }
  // A directory lists its entries in no set order; sorting makes the result repeatable.
  std::sort(volumes.begin(), volumes.end());
  files.insert(files.end(), volumes.begin(), volumes.end());
  return files;
}

std::error_code LinkOrCopy(const fs::path& given, const fs::path& to) {
  std::error_code ec;
  // A relative link target would be resolved from the link's own folder, not from the current one.
  const fs::path source = fs::absolute(given, ec);
  if (ec) return ec;
#ifdef _WIN32
  // A symbolic link takes a privilege on Windows: a hard link where the
  // copy folder is on the set's volume, else a copy.
  fs::create_hard_link(source, to, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(source, to, ec);
  }
#else
  fs::create_symlink(source, to, ec);
#endif
  return ec;
}

// Needs copyFolder and keepFolder to exist on one file system, as the renames at the end cannot
// cross to another. Afterwards copyFolder has links or copies for the intact files and new files
// for the rebuilt ones.
RepairOutcome RepairIntoCopy(const RecoverySet& set, const RepairPlan& plan, const std::string& base,
                             const fs::path& copyFolder, const fs::path& keepFolder, const StagedCheck& check,
                             const GfField& field, const GfTables& tables, int threads) {
  RepairOutcome outcome;
  std::error_code ec;
  const fs::path folder = fs::absolute(FolderOf(base), ec);
  for (const DescribedFile& f : set.files) {
    // Checked here as well because the links are made before Rebuild looks at the plan.
    if (!SafeFileName(f.name)) {
      outcome.error = "the recovery files describe \"" + f.name + "\", which is no plain file name";
      return outcome;
    }
    const fs::path source = folder / PathFromText(f.name);
    // A missing file gets no link; Rebuild makes it from solved slices or from where it was found.
    if (!fs::exists(fs::symlink_status(source, ec))) continue;
    // The repair only ever renames over these, so the set's own files stay
    // as they are.
    ec = LinkOrCopy(source, copyFolder / PathFromText(f.name));
    if (ec) {
      outcome.error = TextOfPath(copyFolder / PathFromText(f.name)) + ": cannot be made: " + ec.message();
      return outcome;
    }
  }
  // Rebuilt in the keep folder, then each over its link (or copy): the copy
  // folder never holds a folder of its own.
  outcome = Rebuild(set, plan, copyFolder, keepFolder, check, field, tables, threads);
  if (!outcome.ok) return outcome;
  for (const std::string& name : outcome.repaired) {
    fs::rename(keepFolder / PathFromText(name), copyFolder / PathFromText(name), ec);
    if (ec) {
      outcome.ok = false;
      outcome.error = TextOfPath(copyFolder / PathFromText(name)) + ": cannot be put in the copy: " + ec.message();
      return outcome;
    }
  }
  return outcome;
}

RecoveryFilesSummary SummarizeRecoveryFiles(const std::string& base) {
  RecoveryFilesSummary summary;
  const std::vector<fs::path> files = RecoveryFilesOf(base);
  summary.files = files.size();
  if (files.empty()) return summary;
  for (const fs::path& f : files) {
    std::error_code ec;
    const auto size = fs::file_size(f, ec);
    if (!ec) summary.bytes += size;
  }
  const RecoverySet set = ReadRecoverySet(files);
  summary.usable = set.Usable();
  if (set.found) {
    summary.sliceSize = set.sliceSize;
    summary.inputFiles = set.files.size();
    summary.recoverySlices = set.recovery.size();
    if (summary.usable) summary.inputSlices = set.TotalSlices();
  }
  summary.creator = set.creator;
  return summary;
}

std::vector<InputFile> RecoveryInputs(const std::string& base, const std::vector<std::string>& names) {
  // Without a folder in base the path is the bare name, as joining to an empty path adds nothing.
  const fs::path folder = PathFromText(base).parent_path();
  std::vector<InputFile> inputs;
  for (const std::string& name : names) inputs.push_back({name, folder / PathFromText(name)});
  return inputs;
}

// Serves as the candidates for Examine. For base "backup", "backup.001" and "backup.001.old" are
// listed, "backup.vol07+13.par2" is not.
std::vector<fs::path> FilesBesideSet(const std::string& base) {
  std::vector<fs::path> files;
  const std::string prefix = TextOfPath(PathFromText(base).filename()) + ".";
  std::error_code ec;
  for (fs::directory_iterator it(FolderOf(base), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = TextOfPath(it->path().filename());
    if (name.rfind(prefix, 0) == 0 && !EndsWith(name, ".par2") && it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}


std::string DescribeFinding(const FileFinding& f) {
  switch (f.condition) {
    case FileCondition::kIntact: return "intact";
    case FileCondition::kMissing: return "missing (" + std::to_string(f.slices) + " slices lost)";
    case FileCondition::kMisnamed: return "found whole under the name " + TextOfPath(f.foundAt.filename());
    case FileCondition::kDamaged:
      // With 7 good slices of 10 this reads "damaged: 3 of 10 slices lost".
      return "damaged: " + std::to_string(f.slices - f.goodSlices) + " of " + std::to_string(f.slices) +
             " slices lost";
  }
  return "";
}

// An empty result means that there are no recovery files to judge by.
std::string RecoveryVerdict(const std::string& base, int threads) {
  const std::vector<fs::path> files = RecoveryFilesOf(base);
  if (files.empty()) return "";
  const RecoverySet set = ReadRecoverySet(files);
  if (!set.Usable()) return "damaged: not repairable (the recovery files beside it cannot serve)";
  RepairOptions options;
  options.threads = threads;
  options.candidates = FilesBesideSet(base);
  const RepairPlan plan = Examine(set, FolderOf(base), options);
  if (!plan.usable) return "damaged: not repairable (" + plan.error + ")";
  const std::string counts =
      std::to_string(plan.lostSlices) + " slices lost, " + std::to_string(plan.recoverySlices) + " recovery slices";
  // Asked before Possible(), which is also true of an intact set: 0 lost slices never exceed the
  // recovery slices.
  if (!plan.Needed()) return "the recovery files find every volume and the manifest intact";
  if (plan.Possible()) return "damaged: repairable (" + counts + "): vamor repair " + base + " gives it back";
  return "damaged: not repairable (" + counts + ")";
}

}  // namespace vamor::recovery
