/*
 * Lets a set be read whose volume files have been swapped or renamed among themselves. Prepare
 * compares the file to be read for each place with the name that place should have, asks
 * ManifestAgrees for confirmation, then builds a temporary folder where each file is linked or
 * copied under its proper name. On success m_base points at that copy; on failure it stays at the
 * original base, which is not modified in either case.
 */
#include "tools/reordered_copy.h"

#include <cstdio>
#include <vector>

#include "archive/volume_path.h"
#include "common/path_text.h"
#include "fileio/files.h"
#include "fileio/paths.h"
#include "inspect/set_walk.h"
#include "manifest/manifest.h"
#include "manifest/sha256.h"
#include "recovery/set_files.h"

namespace vamor::cli {
namespace {

// With a manifest that can be read, each file read for a place has the
// digest its line records for that place. Without one, the headers alone
// say where each file goes. False: not certain.
bool ManifestAgrees(const std::string& base, const std::vector<PlacedVolume>& volumes, bool* checked) {
  Manifest manifest;
  std::string why;
  const ManifestFile read = ReadManifestFile(ManifestPathFor(base), &manifest, &why);
  *checked = read == ManifestFile::kFound || read == ManifestFile::kDamagedUsable;
  if (read == ManifestFile::kMissing) return true;
  // A manifest that is there but unusable is a refusal, unlike a missing one: the order could not
  // be confirmed.
  if (!*checked || manifest.volumes.size() != volumes.size()) return false;
  for (size_t i = 0; i < volumes.size(); ++i) {
    const ManifestVolume& line = manifest.volumes[i];
    Digest digest{};
    int64_t size = 0;
    // One line that lost its content is enough to refuse, because the place it stands for would go
    // unconfirmed.
    if (!line.known || !Sha256OfFile(volumes[i].read, &digest, &size) || digest != line.digest) return false;
    if (line.name != fileio::BaseName(volumes[i].named)) return false;
  }
  return true;
}

}  // namespace

bool ReorderedCopy::Prepare(const char* command, const std::string& base, int64_t claimed) {
  // Set first, so that each early return leaves the original base in use.
  m_base = base;
  if (claimed < 1 || claimed >= 0xFFFF) return false;
  VolumePath path;
  path.Begin(base.c_str());
  // Begin gives the first volume's path and each step the next, so a claim of 3 advances twice. If
  // the last path claimed does not exist, the files cannot be a mere reordering.
  for (int place = 1; place < claimed; ++place) path.Advance(place);
  if (!fileio::StatusOf(path.c_str(), true).exists()) return false;
  const std::vector<PlacedVolume> volumes = VolumesInOrder(base);
  bool moved = false;
  for (const PlacedVolume& v : volumes) {
    if (v.read != v.named) moved = true;
  }
  if (!moved) return false;
  for (const PlacedVolume& v : volumes) {
    // One place without a file, or one file whose header does not name its place, makes the order
    // uncertain, so nothing is built.
    if (v.read.empty() || !v.headerNamesPlace) return false;
  }
  bool checked = false;
  if (!ManifestAgrees(base, volumes, &checked)) return false;
  if (!m_copy.Create(fileio::TempParent(), "vamor-order-")) {
    std::fprintf(stderr, "vamor %s: the volumes of %s are not under their own names, and cannot be read in their "
                         "headers' order from '%s': %s\n",
                 command, base.c_str(), fileio::TempParent().c_str(), m_copy.error().reason().c_str());
    return false;
  }
  const std::string copyBase = m_copy.path() + "/" + fileio::BaseName(base);
  std::vector<std::pair<std::string, std::string>> links;
  // If file A holds volume 2 and file B volume 1, B is linked as A and A as B. Working in a
  // separate folder avoids any clash between the names.
  for (const PlacedVolume& v : volumes) links.emplace_back(v.read, m_copy.path() + "/" + fileio::BaseName(v.named));
  const std::string manifest = ManifestPathFor(base);
  // The manifest goes along under the copy's base, so that the copy can be checked like the
  // original.
  if (fileio::StatusOf(manifest, true).regular()) links.emplace_back(manifest, ManifestPathFor(copyBase));
  for (const auto& [from, to] : links) {
    if (const std::error_code ec = recovery::LinkOrCopy(PathFromText(from), PathFromText(to)); ec) {
      std::fprintf(stderr, "vamor %s: the volumes of %s are not under their own names, and '%s' cannot be made to "
                           "read them in their headers' order: %s\n",
                   command, base.c_str(), to.c_str(), ec.message().c_str());
      // A partly filled copy would look like a set with volumes missing, so it is removed at once.
      m_copy.Remove();
      return false;
    }
  }
  for (size_t i = 0; i < volumes.size(); ++i) {
    const PlacedVolume& v = volumes[i];
    if (v.read == v.named) continue;
    std::fprintf(stderr, "vamor %s: '%s' holds volume %zu of the set, as its header says%s: read in that place\n",
                 command, v.read.c_str(), i + 1,
                 checked ? " and its checksum in the manifest's line for that volume" : "");
  }
  std::fprintf(stderr, "vamor %s: the volumes of %s are not under their own names: read again in their headers' "
                       "order from links in staging; the set itself is left as it is\n",
               command, base.c_str());
  // Switched only now that all the links exist.
  m_base = copyBase;
  m_made = true;
  return true;
}

}  // namespace vamor::cli
