#include "manifest/manifest_check.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "archive/volume_path.h"
#include "inspect/frame_placement.h"
#include "inspect/stream_layout.h"
#include "platform/fs.h"
#include "platform/threads.h"

namespace vamor {

const char* const kVolumeChanged = "checksum mismatch: the volume was changed after it was written";
const char* const kEarlierSetNote = "the manifest describes an earlier set";

namespace {

std::string VolumePathOf(const std::string& base, int place) {
  VolumePath path;
  path.Begin(base.c_str());
  for (int n = 1; n < place; ++n) path.Advance(n);
  return path.c_str();
}

// A newer set's headers hold its own TotalSize, which is the size its
// stream expands to: a TotalSize that differs from the manifest's over a
// stream of the manifest's size is a changed header, not a newer set.
bool EarlierSet(const Manifest& m, const std::vector<ObservedVolume>& volumes, const StreamDigests& stream) {
  if (m.Damaged()) return false;
  const size_t count = std::min(volumes.size(), m.volumes.size());
  for (size_t i = 0; i < count; ++i) {
    if (volumes[i].hashed && volumes[i].digest == m.volumes[i].digest) return false;
  }
  if (volumes.size() != m.volumes.size()) return true;
  bool totalSeen = stream.complete && stream.size > 0 && stream.size == m.streamSize;
  for (size_t i = 0; i < count; ++i) {
    if (volumes[i].size != m.volumes[i].size) return true;
    if (volumes[i].headerRead && volumes[i].totalSize == m.totalSize) totalSeen = true;
  }
  return !totalSeen;
}

std::vector<VolumeFinding> CompareVolumes(const Manifest& m, const std::vector<ObservedVolume>& volumes,
                                          const std::string& base) {
  std::vector<VolumeFinding> found;
  const size_t listed = m.volumes.size();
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
      f.path = VolumePathOf(base, f.place);
      f.what = "listed in the manifest, but an earlier volume's header ends the set before it";
    } else if (!volumes[i].present) {
      f.kind = VolumeFinding::Kind::kMissing;
      f.path = volumes[i].path;
      f.what = "missing: the manifest lists it with " + std::to_string(m.volumes[i].size) + " bytes";
      // A file of its name read as another volume.
      if (platform::Exists(f.path.c_str())) {
        f.what = "no file holds this volume (the file of this name holds another, as its header says): the "
                 "manifest lists it with " + std::to_string(m.volumes[i].size) + " bytes";
      }
    } else if (!m.volumes[i].known) {
      f.kind = VolumeFinding::Kind::kNoLine;
      f.path = volumes[i].path;
      f.what = "its line in the damaged manifest cannot be read: the volume cannot be checked";
    } else if (!volumes[i].hashed) {
      f.kind = VolumeFinding::Kind::kUnreadable;
      f.path = volumes[i].path;
      f.what = "cannot be read in full to compare it with the manifest";
    } else if (volumes[i].digest != m.volumes[i].digest ||
               (!m.Damaged() && volumes[i].size != m.volumes[i].size)) {
      // In a damaged manifest the checksum line alone speaks for the volume.
      f.path = volumes[i].path;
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
    const MemberDigest* got = i < d.members.size() ? &d.members[i] : nullptr;
    if (!want.known && want.partly && got && got->complete && got->headerSize == want.size &&
        got->digest == want.digest && want.NameFits(got->name)) {
      // Its line gives its size and digest, and its entry header the rest of its name.
      continue;
    }
    if (!want.known) {
      f.what = want.partly && got && got->complete
                   ? "its bytes or its entry header differ from what its line in the damaged manifest still gives"
                   : "its line in the damaged manifest cannot be read: it cannot be checked";
    } else if (!got && m.Damaged()) {
      f.what = "a member line before it in the damaged manifest cannot be read: it cannot be placed";
    } else if (!got || !got->complete) {
      f.what = "its bytes cannot all be read from the set";
    } else if (got->headerSize != want.size || got->name != want.name) {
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

// The stream read whole, of the size recorded, and with the digest recorded;
// without one (a bundle, format 2) with every member as recorded: then each
// entry's FileSize, name and data are, and nothing lies between them.
bool StreamMatches(const Manifest& m, const StreamDigests& d, const std::vector<MemberFinding>& members) {
  if (!d.complete || d.size != m.streamSize) return false;
  return m.HasStreamDigest() ? d.stream == m.stream : members.empty();
}

}  // namespace

std::string DescribeVolumeFinding(const VolumeFinding& finding) { return finding.path + ": " + finding.what; }

std::vector<int32_t> PlannedSizes(const Manifest& manifest) {
  std::vector<int32_t> sizes;
  sizes.reserve(manifest.members.size());
  // Members after one of unknown size cannot be placed.
  for (const ManifestMember& member : manifest.members) {
    if (member.size < 0) break;
    sizes.push_back(member.size);
  }
  return sizes;
}

SealCheck CompareWithManifest(const Manifest& manifest, const SetFacts& facts) {
  SealCheck check;
  check.manifestDamage = manifest.damage;
  if (EarlierSet(manifest, facts.volumes, facts.digests)) {
    check.state = SealState::kEarlierSet;
    check.why = kEarlierSetNote;
    return check;
  }
  check.volumes = CompareVolumes(manifest, facts.volumes, facts.base);
  const StreamDigests& d = facts.digests;
  if (manifest.bundle) check.members = CompareMembers(manifest, d);
  check.streamMatches = manifest.streamKnown && StreamMatches(manifest, d, check.members);
  const bool streamHeld = check.streamMatches || !manifest.streamKnown;
  check.state = check.volumes.empty() && streamHeld && check.members.empty() ? SealState::kMatches
                                                                             : SealState::kDiffers;
  return check;
}

Manifest ManifestFromDigests(StreamDigests digests, int32_t totalSize) {
  Manifest m;
  for (const VolumeDigest& v : digests.volumes) m.volumes.push_back({FileNameOf(v.name), v.size, v.digest});
  m.totalSize = totalSize;
  m.streamSize = digests.size;
  m.stream = digests.stream;
  m.bundle = digests.bundle;
  // Each member's digest goes as its line is made, so that the two lists
  // of a set of many files are not held whole at once.
  m.members.reserve(digests.members.size());
  while (!digests.members.empty()) {
    MemberDigest& member = digests.members.front();
    ManifestMember made;
    made.name = std::move(member.name);
    made.size = member.size;
    made.digest = member.digest;
    m.members.push_back(std::move(made));
    digests.members.pop_front();
  }
  return m;
}

void DigestFeeder::VolumeStarted(const VolumeReport& v) {
  TrackVolume(v, &m_state);
  if (m_progress) m_progress(m_state);
}

void DigestFeeder::Block(const uint8_t* data, int size) {
  m_engine.Stream(data, static_cast<size_t>(size));
  m_state.bytes += size;
  if (m_progress) m_progress(m_state);
}

void DigestFeeder::VolumeFinished(const VolumeReport& v) {
  FILE* file = platform::OpenRead(v.path.c_str());
  if (!file) return;
  m_engine.BeginVolume(v.path);
  uint8_t buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) m_engine.VolumeBytes(buffer, got);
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
      if (m_lane[k].place != v.place || !m_lane[k].whole) continue;
      seen.hashed = true;
      seen.digest = digests.volumes[k].digest;
      seen.size = digests.volumes[k].size;
    }
    volumes.push_back(seen);
  }
  return volumes;
}

bool HashVolumeFile(DigestEngine& engine, const std::string& path, VolumeHeader* header, bool* headerRead) {
  FILE* file = platform::OpenRead(path.c_str());
  if (!file) return false;
  engine.BeginVolume(path);
  uint8_t buffer[16384];
  size_t got = 0;
  int64_t at = 0;
  uint8_t head[kVolumeHeaderSize];
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (size_t i = 0; at + static_cast<int64_t>(i) < kVolumeHeaderSize && i < got; ++i) head[at + i] = buffer[i];
    at += static_cast<int64_t>(got);
    engine.VolumeBytes(buffer, got);
  }
  const bool whole = std::ferror(file) == 0;
  std::fclose(file);
  engine.EndVolume();
  *headerRead = at >= kVolumeHeaderSize;
  if (*headerRead) *header = DecodeVolumeHeader(head);
  return whole;
}

namespace {

SealCheck ReadManifestBeside(const std::string& base, Manifest* manifest) {
  SealCheck check;
  check.manifestPath = ManifestPathFor(base);
  switch (ReadManifestFile(check.manifestPath, manifest, &check.why)) {
    case ManifestFile::kMissing: check.state = SealState::kUnsealed; break;
    case ManifestFile::kDamaged: check.state = SealState::kManifestDamaged; break;
    case ManifestFile::kFound: check.state = SealState::kMatches; break;
    case ManifestFile::kDamagedUsable:
      // Its lines are used; that it is damaged is said beside what they find.
      check.state = SealState::kMatches;
      check.manifestDamage = check.why;
      check.why.clear();
      break;
  }
  return check;
}

}  // namespace

ManifestWalkCheck::ManifestWalkCheck(const std::string& base, const SetProgress& progress) : m_base(base) {
  m_known = ReadManifestBeside(base, &m_manifest);
  if (m_known.state != SealState::kMatches) return;
  m_engine.emplace(PlannedSizes(m_manifest));
  m_feeder.emplace(*m_engine, progress);
}

SealCheck ManifestWalkCheck::Result(const SetWalk& walk) {
  if (!m_feeder) return m_known;
  SetFacts facts;
  facts.base = m_base;
  facts.digests = m_engine->Finish();
  facts.volumes = m_feeder->Volumes(walk, facts.digests);
  SealCheck result = CompareWithManifest(m_manifest, facts);
  result.manifestPath = m_known.manifestPath;
  if (result.Sealed()) result.manifest = std::move(m_manifest);
  return result;
}

namespace {

// One walk shown to two visitors; both go on past every problem.
class BothVisitors final : public SetVisitor {
 public:
  BothVisitors(SetVisitor& a, SetVisitor& b) : m_a(a), m_b(b) {}
  void VolumeStarted(const VolumeReport& v) override {
    m_a.VolumeStarted(v);
    m_b.VolumeStarted(v);
  }
  void VolumeFinished(const VolumeReport& v) override {
    m_a.VolumeFinished(v);
    m_b.VolumeFinished(v);
  }
  void Block(const uint8_t* data, int size) override {
    m_a.Block(data, size);
    m_b.Block(data, size);
  }
  void Lost(int64_t size) override {
    m_a.Lost(size);
    m_b.Lost(size);
  }
  bool Problem(const SetProblem& p) override {
    const bool a = m_a.Problem(p);
    return m_b.Problem(p) && a;
  }

 private:
  SetVisitor& m_a;
  SetVisitor& m_b;
};

}  // namespace

SealCheck CheckSetAgainstManifest(const std::string& base, const SetProgress& progress, int workers) {
  ManifestWalkCheck check(base, progress);
  if (!check.visitor()) return check.Result({});
  LayoutRecorder layout;
  BothVisitors both(*check.visitor(), layout);
  const SetWalk walk = WalkSet(base, both, workers);
  const int64_t totalSize = walk.totalKnown ? walk.totalSize : -1;
  const std::vector<int64_t> gaps = GapSizes(layout.layout(), totalSize);
  if (gaps.empty() && layout.layout().frames.size() > 1 && check.manifest().bundle) {
    // Gaps TotalSize alone cannot size: the parts between them placed by
    // the headers of the manifest's members found in them (as salvage
    // places them), and read once more so placed.
    std::vector<KnownMember> known;
    for (const ManifestMember& m : check.manifest().members) known.push_back({m.name, m.size, m.known});
    HeaderMatcher matcher(layout.layout(), known);
    WalkSet(base, matcher, workers);
    const std::vector<int64_t> starts = PlaceFrames(layout.layout(), known, matcher.votes(), totalSize);
    ManifestWalkCheck placed(base, progress);
    if (starts.empty() || !placed.visitor()) return check.Result(walk);
    FrameJoiner joiner(*placed.visitor(), starts);
    return placed.Result(WalkSet(base, joiner, workers));
  }
  if (gaps.empty()) return check.Result(walk);
  // A gap whose size TotalSize gives: read once more with the gap passed on
  // as lost bytes of that size, so that the members after it are held to
  // their lines where they lie.
  ManifestWalkCheck sized(base, progress);
  if (!sized.visitor()) return check.Result(walk);
  GapSizer sizer(*sized.visitor(), gaps);
  return sized.Result(WalkSet(base, sizer, workers));
}

namespace {

// The volumes of the set at base held to manifest, read beside it as check.
SealCheck HoldVolumes(const std::string& base, const SealCheck& check, Manifest manifest) {
  DigestEngine engine;
  std::vector<ObservedVolume> volumes;
  std::vector<size_t> hashed;  // indexes of volumes fed to the lane, in its order
  VolumePath path;
  path.Begin(base.c_str());
  // In the order the headers give, as a walk reads them.
  const std::vector<std::string> ordered = VolumeFilesInOrder(base);
  for (int place = 1;; ++place) {
    ObservedVolume v;
    v.place = place;
    v.path = path.c_str();
    const auto at = static_cast<size_t>(place - 1);
    if (at < ordered.size() && !ordered[at].empty()) v.path = ordered[at];
    VolumeHeader header{};
    v.present = (at >= ordered.size() || !ordered[at].empty()) && platform::Exists(v.path.c_str());
    if (v.present) {
      v.hashed = HashVolumeFile(engine, v.path, &header, &v.headerRead);
      hashed.push_back(volumes.size());
      v.totalSize = header.TotalSize;
    }
    volumes.push_back(v);
    // On while the header says more follow, and as far as the manifest lists.
    const bool headerSaysMore = v.headerRead && header.MoreVolumes != 0;
    if (!headerSaysMore && static_cast<size_t>(place) >= manifest.volumes.size()) break;
    path.Advance(place);
  }
  const StreamDigests digests = engine.Finish();
  for (size_t k = 0; k < hashed.size() && k < digests.volumes.size(); ++k) {
    ObservedVolume& v = volumes[hashed[k]];
    v.digest = digests.volumes[k].digest;
    v.size = digests.volumes[k].size;
  }
  SetFacts facts;
  facts.base = base;
  facts.volumes = std::move(volumes);
  facts.digests.complete = false;
  SealCheck result = CompareWithManifest(manifest, facts);
  result.manifestPath = check.manifestPath;
  result.streamMatches = false;
  result.members.clear();
  if (result.state == SealState::kDiffers && result.volumes.empty()) result.state = SealState::kMatches;
  if (result.Sealed()) result.manifest = std::move(manifest);
  return result;
}

}  // namespace

SealCheck CheckVolumesAgainstManifest(const std::string& base) {
  Manifest manifest;
  SealCheck check = ReadManifestBeside(base, &manifest);
  if (check.state != SealState::kMatches) return check;
  return HoldVolumes(base, check, std::move(manifest));
}

// The thread keeps the asynchronous signals away, as the block road's do:
// an interrupt reaches the thread that cleans up after vamor.
class VolumeCheckBeside::Hashing {
 public:
  Hashing(const std::string& base, const SealCheck& check, const Manifest& manifest)
      : m_thread([this, base, check, manifest]() mutable {
          platform::KeepSignalsAway();
          try {
            m_result = HoldVolumes(base, check, std::move(manifest));
          } catch (...) {
            m_error = std::current_exception();
          }
        }) {}
  ~Hashing() {
    if (m_thread.joinable()) m_thread.join();
  }
  Hashing(const Hashing&) = delete;
  Hashing& operator=(const Hashing&) = delete;

  SealCheck Result() {
    m_thread.join();
    if (m_error) std::rethrow_exception(m_error);
    return std::move(m_result);
  }

 private:
  SealCheck m_result;
  std::exception_ptr m_error;
  std::thread m_thread;  // last: it starts once the members it fills exist
};

VolumeCheckBeside::VolumeCheckBeside(const std::string& base) {
  m_known = ReadManifestBeside(base, &m_manifest);
  m_found = m_known.state == SealState::kMatches;
  if (m_found) m_hashing = std::make_unique<Hashing>(base, m_known, m_manifest);
}

VolumeCheckBeside::~VolumeCheckBeside() = default;

SealCheck VolumeCheckBeside::Result() {
  if (!m_hashing) return m_known;
  return m_hashing->Result();
}

bool HoldStream(const StreamDigests& d, SealCheck* check) {
  const Manifest& m = check->manifest;
  if (m.bundle) check->members = CompareMembers(m, d);
  check->streamMatches = m.streamKnown && StreamMatches(m, d, check->members);
  if (m.Damaged() && check->state == SealState::kMatches) {
    // Every volume matched its own line, so the stream read from them is
    // the one written: a member or stream line that disagrees with it is a
    // damaged line, not damaged data.
    return true;
  }
  if ((!check->streamMatches && m.streamKnown) || !check->members.empty()) check->state = SealState::kDiffers;
  return check->state == SealState::kMatches;
}

Manifest ManifestOfSet(const std::string& base, const SetProgress& progress, int workers) {
  ManifestWalkMaker maker(progress);
  return maker.Result(WalkSet(base, maker.visitor(), workers));
}

}  // namespace vamor
