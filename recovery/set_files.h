// The recovery files beside a set of volumes: ARCHIVE.par2 and
// ARCHIVE.volXX+YY.par2 in the volumes' folder; the input files are the
// set's files the caller names (every volume its manifest lists and the
// manifest).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "recovery/protect.h"
#include "recovery/repair.h"

namespace vamor::recovery {

// to made as a stand-in for the file source, which is left as it is: a
// symbolic link (on Windows a hard link, or a copy where none can be made).
std::error_code LinkOrCopy(const std::filesystem::path& source, const std::filesystem::path& to);

// BASE.par2.
std::filesystem::path RecoveryIndexFor(const std::string& base);
// BASE.par2 when it exists, then every BASE.vol*.par2, in name order.
std::vector<std::filesystem::path> RecoveryFilesOf(const std::string& base);
// The files names (of the set's folder) as recovery input files.
std::vector<InputFile> RecoveryInputs(const std::string& base, const std::vector<std::string>& names);
// Files beside the set whose name starts as its own (BASE.*), but for the
// recovery files: where a volume under a wrong name may be.
std::vector<std::filesystem::path> FilesBesideSet(const std::string& base);
// What recovery files lie beside a set, read in full.
struct RecoveryFilesSummary {
  size_t files = 0;  // BASE.par2 and BASE.vol*.par2
  uint64_t bytes = 0;
  bool usable = false;  // a sound main packet, every file of it described
  uint64_t sliceSize = 0;
  uint64_t inputSlices = 0;
  size_t recoverySlices = 0;  // sound ones, one per exponent
  size_t inputFiles = 0;
  std::string creator;
};
RecoveryFilesSummary SummarizeRecoveryFiles(const std::string& base);

// The repair of a set into a copy of it in copyFolder (an empty folder of
// the caller's), the set's own folder left as it is: a link to each file of
// the recovery set that is there, then the damaged files rebuilt in
// keepFolder (another empty folder of the caller's, on the same file
// system) and each moved over its link.
RepairOutcome RepairIntoCopy(const RecoverySet& set, const RepairPlan& plan, const std::string& base,
                             const std::filesystem::path& copyFolder, const std::filesystem::path& keepFolder,
                             const StagedCheck& check, const GfField& field, const GfTables& tables, int threads);

// "damaged: 3 of 17 slices lost", "missing", "found under the name SET.002".
std::string DescribeFinding(const FileFinding& finding);

// For a set found damaged: when recovery files are beside it, what they can
// do, "damaged: repairable (K slices lost, R recovery slices)" or "damaged:
// not repairable (...)"; "" when there are none.
std::string RecoveryVerdict(const std::string& base, int threads);

}  // namespace vamor::recovery
