// What one backup or restore works in, all of it passed in by the caller:
// the codec's state, what each direction keeps of the running call (its
// last failure among it), and the events and progress window it talks to. The DLL and libvamorpub.so
// keep one ArchiveStorage as the module's fixed storage, so VamorZip and
// VamorUnZip never overlap there; two calls with storages of their own may
// run on two threads.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/bundle_format.h"
#include "archive/volume_format.h"
#include "archive/volume_path.h"
#include "codec/codec.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "platform/ui.h"

namespace vamor {

// What a backup keeps beyond its volumes (the record emitter holds those):
// the bundle's name and copy buffer, and the call's last failure.
struct BackupState {
  char bundlePath[kBundlePathSize] = {};
  uint8_t copyBuffer[kCopyBufferSize] = {};
  Failure failure;  // the last failure of the last backup; stage kNone after success
};

// What a restore keeps beyond its volumes (the record source holds those):
// the bytes restored, the bundle's name and copy buffer, and the call's
// last failure.
struct RestoreState {
  uint32_t bytesRestored = 0;
  char bundlePath[kBundlePathSize] = {};
  uint8_t copyBuffer[kCopyBufferSize] = {};
  Failure failure;  // the last failure of the last restore; stage kNone after success
};

struct ArchiveStorage {
  codec::CodecState codec;
  BackupState backup;
  RestoreState restore;
};

// Sees every byte a backup writes into its volumes, in file order, on the
// calling thread. A volume's MoreVolumes field is written as 0 and set when
// the volume is closed: VolumeClosed gives its final value.
class VolumeObserver {
 public:
  virtual ~VolumeObserver() = default;
  virtual void VolumeBegun(const char* path) = 0;
  virtual void VolumeBytes(const uint8_t* bytes, size_t count) = 0;
  // Bytes of a block of a parallel run, valid for as long as a hold taken
  // on lease is kept (pipeline.h); by default seen by VolumeBytes.
  virtual void VolumeBytesLeased(const uint8_t* bytes, size_t count, pipeline::Lease& lease) {
    static_cast<void>(lease);
    VolumeBytes(bytes, count);
  }
  // The last lease is offered no more (pipeline::Observer::LeaseEnds).
  virtual void LeaseEnds() {}
  virtual void VolumeClosed(int32_t moreVolumes) = 0;
};

// Hands every call on to each of its observers in turn, so that more than
// one sees the bytes of the volumes (the manifest's digests, the recovery).
class VolumeObservers final : public VolumeObserver {
 public:
  void Add(VolumeObserver* observer) { m_observers.push_back(observer); }
  bool empty() const { return m_observers.empty(); }
  void VolumeBegun(const char* path) override {
    for (VolumeObserver* o : m_observers) o->VolumeBegun(path);
  }
  void VolumeBytes(const uint8_t* bytes, size_t count) override {
    for (VolumeObserver* o : m_observers) o->VolumeBytes(bytes, count);
  }
  void VolumeClosed(int32_t moreVolumes) override {
    for (VolumeObserver* o : m_observers) o->VolumeClosed(moreVolumes);
  }

 private:
  std::vector<VolumeObserver*> m_observers;
};

// One call's view: its storage, and where its events and progress go (the
// face's own, handed in by the face).
struct ArchiveContext {
  ArchiveStorage& storage;
  ArchiveEvents& events;
  ProgressUi& progress;
  // Blocks coded or expanded at once, each on a thread of its own with a
  // codec state of its own (block_stages.h). 1: everything on the calling
  // thread in storage.codec, with no thread started (the DLL's road).
  int workers = 1;
  // Sees the bytes backed up, or the bytes restored, in stream order, on
  // the calling thread.
  pipeline::Observer* streamObserver = nullptr;
  // The stdio buffer of the source, the volumes and the target, in bytes;
  // 0: the C library's own (stream_buffer.h).
  size_t streamBuffer = 0;
  // Backup: sees the bytes of the volumes as they are written.
  VolumeObserver* volumeObserver = nullptr;
};

// done of total as a percentage, computed in double and truncated. A total of
// 0 or less (an empty input, or a header that gives no usable size) counts as
// fully done: 100. Counts beyond the total give more than 100, as they are;
// values past the range of int are held at INT_MAX.
inline int ProgressPercent(uint32_t done, int32_t total) {
  if (total <= 0) return 100;
  const double percent = static_cast<double>(done) / total * 100.0;
  if (percent >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(percent);
}

// The figures behind the percentage, then the percentage of done of total.
inline void ShowProgress(ProgressUi& progress, const ProgressFigures& figures, uint32_t done, int32_t total) {
  progress.Figures(figures);
  progress.Percent(ProgressPercent(done, total));
}

}  // namespace vamor
