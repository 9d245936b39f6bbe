// What one backup or restore works in, all of it passed in by the caller:
// the codec's state, the counters and names of the running call, and the
// message sink and progress window it talks to. The DLL and libvamorpub.so
// keep one ArchiveStorage as the module's fixed storage, so VamorZip and
// VamorUnZip never overlap there; two calls with storages of their own may
// run on two threads.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "archive/bundle_format.h"
#include "archive/volume_format.h"
#include "archive/volume_path.h"
#include "codec/codec.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "platform/ui.h"

namespace vamor {

// The counters of one backup or restore (one set, shared by both).
struct ArchiveState {
  // Backup.
  VolumeWriteState volume;
  int32_t capacity = 0;    // record bytes a volume holds before it is closed
  uint32_t bytesRead = 0;  // source bytes read so far

  // Restore.
  int32_t volumeNumber = 1;  // counted by the reader; every header must agree
  int32_t moreVolumes = 0;   // from the header of the volume being read
  int32_t totalSize = 0;     // from the first volume's header
  uint32_t bytesRestored = 0;

  // Both.
  VolumePath archivePath;
  char bundlePath[kBundlePathSize] = {};
  uint8_t copyBuffer[kCopyBufferSize] = {};
};

struct ArchiveStorage {
  codec::CodecState codec;
  ArchiveState state;
};

// Sees every byte a backup writes into its volumes, in file order, on the
// calling thread. A volume's MoreVolumes field is written as 0 and set when
// the volume is closed: VolumeClosed gives its final value.
class VolumeObserver {
 public:
  virtual ~VolumeObserver() = default;
  virtual void VolumeBegun(const char* path) = 0;
  virtual void VolumeBytes(const uint8_t* bytes, size_t count) = 0;
  virtual void VolumeClosed(int32_t moreVolumes) = 0;
};

// One call's view: its storage, and where its messages and progress go
// (by default the process-wide bindings of platform/ui.h).
struct ArchiveContext {
  ArchiveStorage& storage;
  MessageSink& messages = Messages();
  ProgressUi& progress = Progress();
  // Blocks coded or expanded at once, each on a thread of its own with a
  // codec state of its own (block_road.h). 1: everything on the calling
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
