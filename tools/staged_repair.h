// Repair in staging for the readers (restore, extract): a damaged set
// whose recovery files can repair it is rebuilt into a copy in the
// temporary folder (links to its sound files, the damaged ones rebuilt and
// held to the manifest), which is read instead; the set is left as it is.
#pragma once

#include <string>
#include <vector>

#include "fileio/staging.h"
#include "recovery/repair.h"

namespace vamor::cli {

// Every rebuilt volume must be the one the manifest at base records (the
// manifest in place, or the rebuilt one when it was rebuilt too); every
// name of the recovery set must be a volume of the manifest or the
// manifest.
bool HoldToManifest(const std::string& base, const std::vector<recovery::StagedFile>& staged, std::string* why);

class RepairedCopy {
 public:
  // Examines the set at base when recovery files lie beside it. Damaged and
  // repairable: repairs it into the copy and says so in one line; damaged
  // beyond the recovery, or a repair that fails: says so in one line and
  // base() stays the set's. Nothing to do otherwise.
  void Prepare(const char* command, const std::string& base, int threads);
  // The set to read: the copy once repaired, else the set.
  const std::string& base() const { return m_base; }
  bool repaired() const { return m_repaired; }
  // Damaged, and the recovery files cannot give it back.
  bool beyondRepair() const { return m_beyond; }

 private:
  fileio::ScratchFolder m_copy;
  fileio::ScratchFolder m_keep;
  std::string m_base;
  bool m_repaired = false;
  bool m_beyond = false;
};

}  // namespace vamor::cli
