/*
 * Checks a set of volumes against its manifest, or builds a manifest from a set. One walk feeds
 * both needs: DigestFeeder passes the stream's blocks to a DigestEngine and reads each finished
 * volume's file for its own digest. The engine must be finished before Volumes can pair those
 * digests with the walk's reports. CompareWithManifest then first asks whether the manifest
 * belongs to this set at all, and only after that lists differences by volume, stream and member.
 */
#include "inspect/manifest_check.h"

#include <algorithm>
#include <cstdio>

#include "archive/volume_path.h"
#include "platform/fs.h"

namespace vamor {

const char* const kVolumeChanged = "checksum mismatch: the volume was changed after it was written";
const char* const kEarlierSetNote = "the manifest describes an earlier set";

namespace {

std::string VolumePathOf(const std::string& base, int place) {
  VolumePath path;
  path.Begin(base.c_str());
  // Place 1 is the path as Begin leaves it; place 3 takes Advance(1) and then Advance(2).
  for (int n = 1; n < place; ++n) path.Advance(n);
  return path.c_str();
}

bool EarlierSet(const Manifest& m, const std::vector<ObservedVolume>& volumes) {
  const size_t count = std::min(volumes.size(), m.volumes.size());
  for (size_t i = 0; i < count; ++i) {
    // One volume with the listed digest at its listed place is proof enough that the manifest
    // belongs to this set, whatever else differs.
    if (volumes[i].hashed && volumes[i].digest == m.volumes[i].digest) return false;
  }
  if (volumes.size() != m.volumes.size()) return true;
  bool totalSeen = false;
  for (size_t i = 0; i < count; ++i) {
    if (volumes[i].size != m.volumes[i].size) return true;
    if (volumes[i].headerRead && volumes[i].totalSize == m.totalSize) totalSeen = true;
  }
  // With no digest in common but equal counts and sizes, the headers decide: a single one carrying
  // the manifest's total makes this the same set, changed, instead of an earlier one.
  return !totalSeen;
}

std::vector<VolumeFinding> CompareVolumes(const Manifest& m, const std::vector<ObservedVolume>& volumes,
                                          const std::string& base) {
  std::vector<VolumeFinding> found;
  const size_t listed = m.volumes.size();
  // Runs to the longer of the two lists. With 3 volumes listed and 5 seen, places 4 and 5 are
  // extra; with 5 listed and 3 seen, they are not reached. The order of the tests matters, as both
  // indexes must be valid before volumes are compared and a digest means something only once
  // hashed is set.
  for (size_t i = 0; i < std::max(listed, volumes.size()); ++i) {
    VolumeFinding f;
    f.place = static_cast<int>(i + 1);
    if (i >= listed) {
      f.kind = VolumeFinding::Kind::kExtra;
      f.path = volumes[i].path;
      f.what = "not in the manifest, which lists " + std::to_string(listed) +
               " volumes: the set was changed after it was written";
    } else if (i >= volumes.size()) {
      f.kind = VolumeFinding::Kind::kNotReached;
      // The walk has no report for this place, so the path is derived from the base name.
      f.path = VolumePathOf(base, f.place);
      f.what = "listed in the manifest, but an earlier volume's header ends the set before it";
    } else if (!volumes[i].present) {
      f.kind = VolumeFinding::Kind::kMissing;
      f.path = volumes[i].path;
      f.what = "missing: the manifest lists it with " + std::to_string(m.volumes[i].size) + " bytes";
    } else if (!volumes[i].hashed) {
      f.kind = VolumeFinding::Kind::kUnreadable;
      f.path = volumes[i].path;
      f.what = "cannot be read in full to compare it with the manifest";
    } else if (volumes[i].digest != m.volumes[i].digest || volumes[i].size != m.volumes[i].size) {
      f.path = volumes[i].path;
      // kind is left at its default for a changed volume.
      f.what = kVolumeChanged;
    } else {
      continue;
    }
    found.push_back(f);
  }
  return found;
}

std::vector<MemberFinding> CompareMembers(const Manifest& m, const StreamDigests& d) {
  std::vector<MemberFinding> found;
  for (size_t i = 0; i < m.members.size(); ++i) {
    const ManifestMember& want = m.members[i];
    MemberFinding f;
    f.index = i;
    f.name = want.name;
    f.size = want.size;
    // Index i means the same member on both sides because the engine was given the manifest's
    // sizes as its plan.
    const MemberDigest* got = i < d.members.size() ? &d.members[i] : nullptr;
    if (!got || !got->complete) {
      f.what = "its bytes cannot all be read from the set";
    } else if (got->headerSize != want.size || got->name != want.name) {
      // The header's own size is compared, since the member's size was taken from the plan and
      // would agree whatever the header says.
      f.what = "its entry header was changed after it was written";
    } else if (got->digest != want.digest) {
      f.what = "its bytes differ from those written";
    } else {
      continue;
    }
    found.push_back(f);
  }
  return found;
}

}  // namespace

std::string DescribeVolumeFinding(const VolumeFinding& finding) { return finding.path + ": " + finding.what; }

std::vector<int32_t> PlannedSizes(const Manifest& manifest) {
  std::vector<int32_t> sizes;
  sizes.reserve(manifest.members.size());
  // The order must stay that of the manifest: the tracker cuts the stream by these sizes, and
  // CompareMembers pairs results by index.
  for (const ManifestMember& member : manifest.members) sizes.push_back(member.size);
  return sizes;
}

SealCheck CompareWithManifest(const Manifest& manifest, const SetFacts& facts) {
  SealCheck check;
  // This comes first because against another set's manifest nearly each volume and member would be
  // reported as changed. The finding lists stay empty in that case.
  if (EarlierSet(manifest, facts.volumes)) {
    check.state = SealState::kEarlierSet;
    check.why = kEarlierSetNote;
    return check;
  }
  check.volumes = CompareVolumes(manifest, facts.volumes, facts.base);
  const StreamDigests& d = facts.digests;
  // complete is needed besides the digest, which covers just the bytes that arrived.
  check.streamMatches = d.complete && d.size == manifest.streamSize && d.stream == manifest.stream;
  // The manifest's own flag is asked, not the digests' one, which an engine with a plan sets to
  // true even when the plan is empty.
  if (manifest.bundle) check.members = CompareMembers(manifest, d);
  check.state = check.volumes.empty() && check.streamMatches && check.members.empty() ? SealState::kMatches
                                                                                         : SealState::kDiffers;
  return check;
}

Manifest ManifestFromDigests(const StreamDigests& digests, int32_t totalSize) {
  Manifest m;
  for (const VolumeDigest& v : digests.volumes) m.volumes.push_back({FileNameOf(v.name), v.size, v.digest});
  m.totalSize = totalSize;
  m.streamSize = digests.size;
  m.stream = digests.stream;
  m.bundle = digests.bundle;
  // For an engine without a plan, members is empty unless the stream proved to be a bundle, so a
  // single file gets no member records.
  for (const MemberDigest& member : digests.members) m.members.push_back({member.name, member.size, member.digest});
  return m;
}

void DigestFeeder::VolumeStarted(const VolumeReport& v) {
  TrackVolume(v, &m_state);
  if (m_progress) m_progress(m_state);
}

void DigestFeeder::Block(const uint8_t* data, int size) {
  // The engine copies the bytes into its own buffer, so data need not outlive this call.
  m_engine.Stream(data, static_cast<size_t>(size));
  m_state.bytes += size;
  if (m_progress) m_progress(m_state);
}

void DigestFeeder::VolumeFinished(const VolumeReport& v) {
  FILE* file = platform::OpenRead(v.path.c_str());
  // A file that does not open gets no entry in m_lane, and Volumes leaves its hashed flag unset.
  if (!file) return;
  m_engine.BeginVolume(v.path);
  uint8_t buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) m_engine.VolumeBytes(buffer, got);
  // One entry goes in for each volume begun, even after a failed read, so that m_lane[k] stays the
  // partner of the engine's k-th volume digest. ferror must be asked before the file is closed.
  m_lane.push_back({v.place, std::ferror(file) == 0});
  std::fclose(file);
  m_engine.EndVolume();
}

std::vector<ObservedVolume> DigestFeeder::Volumes(const SetWalk& walk, const StreamDigests& digests) const {
  std::vector<ObservedVolume> volumes;
  for (const VolumeReport& v : walk.volumes) {
    ObservedVolume seen;
    seen.place = v.place;
    seen.path = v.path;
    seen.present = v.opened;
    seen.size = v.fileBytes;
    seen.headerRead = v.headerComplete;
    seen.totalSize = v.header.TotalSize;
    for (size_t k = 0; k < m_lane.size() && k < digests.volumes.size(); ++k) {
      // Pairing goes by place because the lists can differ in length: if place 2 could not be
      // opened, entry 1 of m_lane belongs to place 3. A volume read in part keeps the walk's size
      // and stays unhashed.
      if (m_lane[k].place != v.place || !m_lane[k].whole) continue;
      seen.hashed = true;
      seen.digest = digests.volumes[k].digest;
      seen.size = digests.volumes[k].size;
    }
    volumes.push_back(seen);
  }
  return volumes;
}

SealCheck CheckSetAgainstManifest(const std::string& base, const SetProgress& progress) {
  SealCheck check;
  check.manifestPath = ManifestPathFor(base);
  Manifest manifest;
  // Without a readable manifest the result is returned before any volume is walked.
  switch (ReadManifestFile(check.manifestPath, &manifest, &check.why)) {
    case ManifestFile::kMissing: check.state = SealState::kUnsealed; return check;
    case ManifestFile::kDamaged: check.state = SealState::kManifestDamaged; return check;
    case ManifestFile::kFound: break;
  }
  // The manifest has to be read before the engine is built, as its sizes are the plan. Should the
  // walk throw, the engine's destructor ends the thread.
  DigestEngine engine(PlannedSizes(manifest));
  DigestFeeder feeder(engine, progress);
  const SetWalk walk = WalkSet(base, feeder);
  SetFacts facts;
  facts.base = base;
  facts.digests = engine.Finish();
  // Takes the digests just returned by Finish; the feeder itself holds only places and read
  // results.
  facts.volumes = feeder.Volumes(walk, facts.digests);
  SealCheck result = CompareWithManifest(manifest, facts);
  // CompareWithManifest starts a fresh SealCheck, so the path is carried over by hand. The
  // manifest is moved last, after the comparison has used it.
  result.manifestPath = check.manifestPath;
  if (result.Sealed()) result.manifest = std::move(manifest);
  return result;
}

Manifest ManifestOfSet(const std::string& base, const SetProgress& progress) {
  // No plan exists here, so member boundaries come from the entry headers, and a gap in the stream
  // leaves the manifest without members.
  DigestEngine engine;
  DigestFeeder feeder(engine, progress);
  const SetWalk walk = WalkSet(base, feeder);
  return ManifestFromDigests(engine.Finish(), walk.totalSize);
}

}  // namespace vamor
