/*
 * Gives a reader a sound set to read when the one it was pointed at is damaged but its recovery
 * files can rebuild it. Prepare examines the set, rebuilds it into a scratch folder and, once the
 * repair has succeeded, moves m_base from the set to the copy; each earlier return leaves m_base
 * on the set. HoldToManifest is the check the repair calls on its staged files, comparing size and
 * SHA-256 with the manifest. Both scratch folders are members, so they outlive Prepare and the
 * copy can still be read afterwards.
 */
#include "tools/staged_repair.h"

#include <cstdio>
#include <map>
#include <memory>

#include "common/path_text.h"
#include "fileio/paths.h"
#include "manifest/manifest.h"
#include "manifest/sha256.h"
#include "recovery/gf16.h"
#include "recovery/par2_format.h"
#include "recovery/set_files.h"

namespace vamor::cli {

// A sound manifest in place is never replaced: recovery files that
// describe another describe another set.
bool HoldToManifest(const std::string& base, const std::vector<recovery::StagedFile>& staged, std::string* why) {
  const std::string manifestName = FileNameOf(ManifestPathFor(base));
  std::string manifestPath = ManifestPathFor(base);
  Manifest inPlace;
  std::string ignored;
  // Settled before the staged files are looked at, since it decides whether a staged manifest may
  // stand in for this one. The reason for a failed read is dropped: an unsound manifest in place
  // is no error when a rebuilt one is staged.
  const bool soundInPlace = ReadManifestFile(manifestPath, &inPlace, &ignored) == ManifestFile::kFound;
  for (const recovery::StagedFile& f : staged) {
    if (f.name != manifestName) continue;
    if (soundInPlace) {
      *why = "the manifest " + manifestName + " in place is sound, and the recovery files describe another";
      return false;
    }
    // The rebuilt manifest becomes the measure, so the volumes staged with it are held to it.
    manifestPath = TextOfPath(f.staged);
  }
  Manifest manifest;
  std::string reason;
  if (ReadManifestFile(manifestPath, &manifest, &reason) != ManifestFile::kFound) {
    *why = "the manifest " + manifestName + " cannot be read back" + (reason.empty() ? "" : ": " + reason);
    return false;
  }
  // The map points into manifest.volumes, so manifest must stay alive and unchanged until the loop
  // below ends. If two volumes share a name, the later one counts.
  std::map<std::string, const ManifestVolume*> volumes;
  for (const ManifestVolume& v : manifest.volumes) volumes[v.name] = &v;
  for (const recovery::StagedFile& f : staged) {
    if (f.name == manifestName) continue;
    const auto it = volumes.find(f.name);
    if (it == volumes.end()) {
      *why = f.name + ": the recovery files name a file that is no volume of the manifest";
      return false;
    }
    Digest digest{};
    int64_t size = 0;
    if (!Sha256OfFile(TextOfPath(f.staged), &digest, &size)) {
      *why = f.name + ": the rebuilt volume cannot be read back";
      return false;
    }
    if (size != it->second->size || digest != it->second->digest) {
      *why = f.name + ": the rebuilt volume is not the one the manifest records";
      return false;
    }
  }
  return true;
}

void RepairedCopy::Prepare(const char* command, const std::string& base, int threads) {
  m_base = base;
  const auto files = recovery::RecoveryFilesOf(base);
  if (files.empty()) return;
  const recovery::RecoverySet set = recovery::ReadRecoverySet(files);
  if (!set.Usable()) return;
  // For a set named "set" the prefix is "set.", so set.001 passes and other.001 does not. One name
  // that fails either test drops the whole recovery set without a message.
  const std::string prefix = fileio::BaseName(base) + ".";
  for (const recovery::DescribedFile& f : set.files) {
    if (f.name.rfind(prefix, 0) != 0 || !recovery::SafeFileName(f.name)) return;
  }
  recovery::RepairOptions options;
  options.threads = threads;
  options.candidates = recovery::FilesBesideSet(base);
  const recovery::RepairPlan plan = recovery::Examine(set, PathFromText(fileio::DirName(base)), options);
  if (!plan.usable || !plan.Needed()) return;
  std::string what;
  for (const recovery::FileFinding& f : plan.files) {
    if (f.condition != recovery::FileCondition::kIntact) {
      what += (what.empty() ? "" : ", ") + f.name + ": " + recovery::DescribeFinding(f);
    }
  }
  if (!plan.Possible()) {
    m_beyond = true;
    std::fprintf(stderr, "vamor %s: %s is damaged (%s) beyond its recovery files: %u slices lost, %u recovery "
                         "slices\n",
                 command, base.c_str(), what.c_str(), plan.lostSlices, plan.recoverySlices);
    return;
  }
  // The || stops at the first failure, so m_keep is not tried once m_copy has failed; the message
  // tells the two cases apart by m_copy's empty path.
  if (!m_copy.Create(fileio::TempParent(), "vamor-repair-") || !m_keep.Create(fileio::TempParent(), "vamor-aside-")) {
    std::fprintf(stderr, "vamor %s: %s is damaged (%s); it cannot be repaired in '%s': %s\n", command, base.c_str(),
                 what.c_str(), fileio::TempParent().c_str(),
                 (m_copy.path().empty() ? m_copy.error() : m_keep.error()).reason().c_str());
    return;
  }
  const std::string copyBase = m_copy.path() + "/" + fileio::BaseName(base);
  const recovery::GfTables tables;
  const std::unique_ptr<recovery::GfField> field = recovery::MakeBestGfField(tables);
  // The check is given copyBase, so the manifest it finds in place is the one in the copy's
  // folder, not the one beside the user's set.
  const recovery::RepairOutcome outcome = recovery::RepairIntoCopy(
      set, plan, base, PathFromText(m_copy.path()), PathFromText(m_keep.path()),
      [&copyBase](const std::vector<recovery::StagedFile>& staged, std::string* why) {
        return HoldToManifest(copyBase, staged, why);
      },
      *field, tables, threads);
  if (!outcome.ok) {
    std::fprintf(stderr, "vamor %s: %s is damaged (%s); the repair in staging failed: %s\n", command, base.c_str(),
                 what.c_str(), outcome.error.c_str());
    return;
  }
  m_base = copyBase;
  m_repaired = true;
  std::fprintf(stderr, "vamor %s: %s is damaged (%s): repaired in staging from its recovery files (%u slices "
                       "rebuilt from %u recovery slices); the set itself is left as it is (vamor repair repairs it)\n",
               command, base.c_str(), what.c_str(), plan.lostSlices, plan.recoverySlices);
}

}  // namespace vamor::cli
