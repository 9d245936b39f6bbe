// Repair of a set of input files from their recovery set: the files are
// examined (intact, found whole under another name, damaged in some of
// their slices, missing), the lost slices are solved from the recovery
// slices over GF(2^16), every damaged file is rebuilt in a staging folder
// and checked against its MD5, and only when every one is whole do they
// move into place, the files they replace kept aside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recovery/gf16.h"
#include "recovery/par2_format.h"

namespace vamor::recovery {

enum class FileCondition {
  kIntact,    // under its own name, as described
  kMisnamed,  // whole under another name (foundAt)
  kDamaged,   // under its own name, some slices wrong or short
  kMissing,   // no file of its name
};

struct FileFinding {
  std::string name;
  FileCondition condition = FileCondition::kMissing;
  std::filesystem::path foundAt;  // kMisnamed: where its bytes are
  uint32_t slices = 0;
  uint32_t goodSlices = 0;  // slices found sound where they belong
};

struct RepairPlan {
  bool usable = false;
  std::string error;  // when not usable: why the recovery set cannot serve
  std::vector<FileFinding> files;  // in the recovery set's order
  uint32_t lostSlices = 0;
  uint32_t recoverySlices = 0;

  bool Needed() const;
  bool Possible() const { return usable && lostSlices <= recoverySlices; }
};

struct RepairOptions {
  int threads = 1;
  // Other files to look into for an input file that is not under its own
  // name (two files swapped, say).
  std::vector<std::filesystem::path> candidates;
};

// A file name the recovery set may give: a plain name in the folder.
bool SafeFileName(const std::string& name);

RepairPlan Examine(const RecoverySet& set, const std::filesystem::path& folder, const RepairOptions& options);

// Asked once every rebuilt file is in staging and holds its MD5, before
// anything moves (name and staged path of each): false (with why) keeps
// every file where it is.
struct StagedFile {
  std::string name;
  std::filesystem::path staged;
};
using StagedCheck = std::function<bool(const std::vector<StagedFile>& staged, std::string* why)>;

struct RepairOutcome {
  bool ok = false;
  std::string error;
  std::vector<std::string> repaired;  // the names put back in place
  std::vector<std::filesystem::path> keptAside;  // what they replaced, moved into the keep folder
};

// Every file the plan finds not whole rebuilt into staging (an empty folder
// of the caller's, on the file system of folder for the moves after), held
// to its MD5 and then to check, each synced and then the folder; repaired
// names them. Nothing outside staging is written; on a failure what was
// written there stays for the caller to remove with its folder.
RepairOutcome Rebuild(const RecoverySet& set, const RepairPlan& plan, const std::filesystem::path& folder,
                      const std::filesystem::path& staging, const StagedCheck& check, const GfField& field,
                      const GfTables& tables, int threads);

// Rebuild, then every rebuilt file moved into place, what it replaces
// kept aside. staging and keep are folders beside the set's (staging must not exist; it
// is removed when the repair ends). A plan that is not Possible() changes
// nothing.
RepairOutcome Repair(const RecoverySet& set, const RepairPlan& plan, const std::filesystem::path& folder,
                     const std::filesystem::path& staging, const std::filesystem::path& keep,
                     const StagedCheck& check, const GfField& field, const GfTables& tables, int threads);

}  // namespace vamor::recovery
