// The one module-wide set of state of a backup or a restore. VamorZip and
// VamorUnZip share it, with the codec's buffers, so they never overlap.
#pragma once

#include <climits>
#include <cstdint>

#include "archive/bundle_format.h"
#include "archive/volume_format.h"
#include "archive/volume_path.h"

namespace vamor {

constexpr int kCopyBufferSize = 512;

struct BackupState {
  // Backup.
  VolumeWriteState volume;
  int32_t Capacity = 0;    // record bytes a volume holds before it is closed
  uint32_t BytesRead = 0;  // source bytes read so far

  // Restore.
  int32_t VolumeNumber = 1;  // counted by the reader; headers are not checked
  int32_t MoreVolumes = 0;   // from the header of the volume being read
  int32_t TotalSize = 0;     // from the first volume's header
  uint32_t BytesRestored = 0;

  // Both.
  VolumePath archivePath;
  char bundlePath[kBundlePathSize] = {};
  uint8_t copyBuffer[kCopyBufferSize] = {};
};

inline BackupState g_backupState;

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

}  // namespace vamor
