// Compatibility only: the old module-wide counters, which nothing in the core
// writes any more. Progress figures reach a display through
// ProgressUi::Figures. Goes once no display reads this.
#pragma once

#include <cstdint>

namespace vamor {

struct BackupState {
  struct {
    uint16_t VolumeNumber = 1;
    int32_t TotalSize = 0;
  } volume;
  uint32_t BytesRead = 0;
  int32_t VolumeNumber = 1;
  int32_t MoreVolumes = 0;
  int32_t TotalSize = 0;
  uint32_t BytesRestored = 0;
};

inline const BackupState g_backupState;

}  // namespace vamor
