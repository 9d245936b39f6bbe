// Digests taken on the road itself: an observer of the stream that the
// backup reads or the restore expands, and of the bytes the backup writes
// into its volumes, feeding a DigestEngine, so that the hashing runs beside
// the coding on threads of its own instead of in a second reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"
#include "manifest/digest_engine.h"
#include "manifest/manifest.h"
#include "pipeline/pipeline.h"

namespace vamor {

class StreamDigester final : public pipeline::Observer, public VolumeObserver {
 public:
  // Members followed from the stream (a backup), or where a manifest's
  // sizes put them (a restore held to it).
  // streamSize: the size of the stream the road will pass the observer,
  // the file or the bundle (it tells a single file from a bundle early).
  // bundle: the stream is a folder's bundle, whose manifest (format 2)
  // lists no digest of the whole stream, so none is taken.
  StreamDigester(int64_t streamSize, bool bundle);
  explicit StreamDigester(const Manifest& manifest);

  // Bytes the pipeline holds under a lease are hashed where they lie, on
  // the lanes' threads; others (one worker) are copied to them.
  void Observe(const uint8_t* bytes, size_t count) override { m_engine->Stream(bytes, count); }
  void ObserveLeased(const uint8_t* bytes, size_t count, pipeline::Lease& lease) override {
    m_engine->StreamLeased(bytes, count, lease);
  }
  void LeaseEnds() override { m_engine->SendLeased(); }

  // The volume lane, from the bytes as written (the coded blocks where the
  // pipeline holds them); MoreVolumes is pending until the volume is closed.
  void VolumeBegun(const char* path) override { m_engine->BeginVolume(path, true); }
  void VolumeBytes(const uint8_t* bytes, size_t count) override { m_engine->VolumeBytes(bytes, count); }
  void VolumeBytesLeased(const uint8_t* bytes, size_t count, pipeline::Lease& lease) override {
    m_engine->VolumeLeased(bytes, count, lease);
  }
  void VolumeClosed(int32_t moreVolumes) override { m_engine->EndVolume(moreVolumes); }

  // After a backup wrote its volumes at base, seen by both observers: the
  // set's manifest. False, with why, when the first volume's header cannot
  // be read back.
  bool MakeManifest(const std::string& base, Manifest* manifest, std::string* why);
  // After a restore: the stream's digests, to be held to the manifest.
  StreamDigests Finish() { return m_engine->Finish(); }

 private:
  std::optional<DigestEngine> m_engine;
  bool m_bundle = false;  // no digest of the whole stream is taken
};

// The modes and times of the files a backup stored, in the order it stored
// them, into the manifest made from its digests: a folder's files as its
// members, or the one file's as the manifest's single file. One file whose
// bytes read as a bundle is recorded as that bundle, whose members have no
// mode or time. A time out of the recorded range stays unknown. False, and
// the manifest untouched, when a folder's files are not as many as the
// members it records.
bool RecordAttributes(const std::vector<FileAttributes>& files, bool folder, Manifest* manifest);

}  // namespace vamor
