// A set on disk held against its manifest: which volumes differ from the
// ones written, which members of the bundle, or why there is nothing to
// hold it against (no manifest, a damaged one, or one that describes an
// earlier set that this one replaced).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/set_inspection.h"
#include "inspect/set_walk.h"
#include "manifest/digest_engine.h"
#include "manifest/manifest.h"

namespace vamor {

// A volume as the walk over the set found it.
struct ObservedVolume {
  int place = 0;
  std::string path;
  bool present = false;     // the file could be opened
  int64_t size = 0;
  bool headerRead = false;
  int32_t totalSize = 0;    // the header's, when read
  bool hashed = false;      // digest holds the file's SHA-256
  Digest digest{};
};

struct SetFacts {
  std::string base;                     // the set's base path
  std::vector<ObservedVolume> volumes;  // in place order, as far as the walk went
  StreamDigests digests;                // the stream lane's result
};

enum class SealState {
  kUnsealed,         // no manifest beside the set
  kManifestDamaged,  // a manifest that cannot be read or was changed
  kEarlierSet,       // the manifest describes an earlier set: treated as unsealed
  kMatches,          // every volume, the stream and every member as written
  kDiffers,          // see volumes and members
};

struct VolumeFinding {
  enum class Kind {
    kChanged,     // its bytes differ from those written
    kMissing,     // the file cannot be opened
    kUnreadable,  // the file cannot be read to its end
    kExtra,       // the set has more volumes than the manifest lists
    kNotReached,  // an earlier volume's header ends the set before it
    kNoLine,      // its line in the (damaged) manifest cannot be read: it cannot be checked
  };
  Kind kind = Kind::kChanged;
  int place = 0;
  std::string path;
  std::string what;  // "checksum mismatch: the volume was changed after it was written", ...
};

struct MemberFinding {
  size_t index = 0;  // in the manifest, from 0
  std::string name;  // GBK, as the manifest records it
  int32_t size = 0;
  std::string what;
};

struct SealCheck {
  SealState state = SealState::kUnsealed;
  std::string manifestPath;
  Manifest manifest;  // as read, when Sealed()
  std::string why;  // kManifestDamaged, kEarlierSet: in plain words
  // The manifest was read line by line from damaged text: how it is
  // damaged. Its lines that could be read are used (state says what they
  // found); the check itself counts as damage found.
  std::string manifestDamage;
  std::vector<VolumeFinding> volumes;
  bool streamMatches = false;
  std::vector<MemberFinding> members;

  bool Sealed() const { return state == SealState::kMatches || state == SealState::kDiffers; }
};

extern const char* const kVolumeChanged;  // "checksum mismatch: the volume was changed after it was written"
extern const char* const kEarlierSetNote; // "the manifest describes an earlier set"

// "SET.002: checksum mismatch: the volume was changed after it was written".
std::string DescribeVolumeFinding(const VolumeFinding& finding);

// The manifest's members placed back to back: the sizes a DigestEngine is
// planned with to check them.
std::vector<int32_t> PlannedSizes(const Manifest& manifest);

// The manifest is taken to describe an earlier set when it is whole, no
// volume of the set has the digest it records for that place, and the
// volume count, a volume's size or the TotalSize of every header differs
// from it (unless the stream, read in full, has the manifest's size: then a
// header changed). A damaged manifest describes no earlier set: its lines
// are held to the set one by one.
SealCheck CompareWithManifest(const Manifest& manifest, const SetFacts& facts);

// The manifest of a set whose digests were taken while it was written or
// read in full: volumes named as the volume lane named them (paths are cut
// to file names).
Manifest ManifestFromDigests(StreamDigests digests, int32_t totalSize);

// Feeds a walk over a set into an engine: the stream lane from the blocks
// and the losses, the volume lane by reading each volume file that opened.
// Goes on past every problem.
using SetProgress = std::function<void(const InspectProgress&)>;

class DigestFeeder final : public SetVisitor {
 public:
  explicit DigestFeeder(DigestEngine& engine, SetProgress progress = {})
      : m_engine(engine), m_progress(std::move(progress)) {}
  void VolumeStarted(const VolumeReport& v) override;
  void VolumeFinished(const VolumeReport& v) override;
  void Block(const uint8_t* data, int size) override;
  void Lost(int64_t size) override { m_engine.StreamLost(size); }
  bool Problem(const SetProblem&) override { return true; }

  // After the walk and the engine finished: the walk's volumes with the
  // digests the engine took of them.
  std::vector<ObservedVolume> Volumes(const SetWalk& walk, const StreamDigests& digests) const;

 private:
  DigestEngine& m_engine;
  SetProgress m_progress;
  InspectProgress m_state;
  struct Fed {
    int place;
    bool whole;  // read to its end without an error
  };
  std::vector<Fed> m_lane;  // the volumes fed to the lane, in its order
};

// Feeds the volume file at path to the engine's volume lane and takes its
// header on the way. False when it cannot be opened or read to its end.
bool HashVolumeFile(DigestEngine& engine, const std::string& path, VolumeHeader* header, bool* headerRead);

// Reads the manifest beside base and, when there is one, the whole set
// against it. workers: as WalkSet takes it.
SealCheck CheckSetAgainstManifest(const std::string& base, const SetProgress& progress = {}, int workers = 1);

// The same check made from another walk over the set (verify's
// inspection), fed to it as a second visitor, so that a set that walks
// whole is read once.
class ManifestWalkCheck {
 public:
  explicit ManifestWalkCheck(const std::string& base, const SetProgress& progress = {});
  ManifestWalkCheck(const ManifestWalkCheck&) = delete;
  ManifestWalkCheck& operator=(const ManifestWalkCheck&) = delete;

  // What the walk must be shown; null when there is no manifest to use
  // (Result then tells why, without a walk).
  SetVisitor* visitor() { return m_feeder ? &*m_feeder : nullptr; }
  // After a walk that went on to the set's end. Once.
  SealCheck Result(const SetWalk& walk);
  // The manifest used (empty unless visitor()).
  const Manifest& manifest() const { return m_manifest; }

 private:
  std::string m_base;
  Manifest m_manifest;
  SealCheck m_known;
  std::optional<DigestEngine> m_engine;
  std::optional<DigestFeeder> m_feeder;
};

// The same for the volume files alone, as they are on disk, without
// expanding them (streamMatches and members stay unset): the volumes are
// followed while their headers say more follow, and as far as the
// manifest lists them.
SealCheck CheckVolumesAgainstManifest(const std::string& base);

// CheckVolumesAgainstManifest beside a reading of the set: the manifest is
// read at once; when there is one, the volume files are hashed on a thread
// of its own while the caller reads the set, instead of before.
class VolumeCheckBeside {
 public:
  explicit VolumeCheckBeside(const std::string& base);
  ~VolumeCheckBeside();
  VolumeCheckBeside(const VolumeCheckBeside&) = delete;
  VolumeCheckBeside& operator=(const VolumeCheckBeside&) = delete;

  // The manifest as read, or null when there is none to use (missing or
  // damaged): then the check is known already and nothing is hashed.
  const Manifest* manifest() const { return m_found ? &m_manifest : nullptr; }
  // Waits for the hashing; what CheckVolumesAgainstManifest gives.
  // Rethrows what failed on its thread. Once.
  SealCheck Result();

 private:
  class Hashing;
  Manifest m_manifest;
  bool m_found = false;
  SealCheck m_known;  // without a manifest to use
  std::unique_ptr<Hashing> m_hashing;
};

// The digests of a stream read back from the set, held to the manifest's
// stream digest and members (check->manifest). Findings are added to check;
// true when it matches.
bool HoldStream(const StreamDigests& digests, SealCheck* check);

// A set's manifest (members followed from the stream) made from a walk
// over it, fed to the walk as a visitor: seal's inspection, or a walk of
// its own in ManifestOfSet. Only a walk that found the set sound gives the
// set's manifest.
class ManifestWalkMaker {
 public:
  explicit ManifestWalkMaker(const SetProgress& progress = {}) : m_feeder(m_engine, progress) {}
  ManifestWalkMaker(const ManifestWalkMaker&) = delete;
  ManifestWalkMaker& operator=(const ManifestWalkMaker&) = delete;

  SetVisitor& visitor() { return m_feeder; }
  // After the walk. Once.
  Manifest Result(const SetWalk& walk) { return ManifestFromDigests(m_engine.Finish(), walk.totalSize); }

 private:
  DigestEngine m_engine;
  DigestFeeder m_feeder;
};

// Reads the set once and makes its manifest. The caller makes sure first
// that the set is sound.
Manifest ManifestOfSet(const std::string& base, const SetProgress& progress = {}, int workers = 1);

}  // namespace vamor
