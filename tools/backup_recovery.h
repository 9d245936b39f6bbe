// The recovery files a backup writes beside its volumes in the same pass
// (backup --recovery): the volumes' bytes as they are written go to a
// StreamProtector, and once the manifest is written the recovery is made
// into the backup's staging folder, to move into place with the set.
#pragma once

#include <cstdint>
#include <string>

#include "archive/archive_state.h"
#include "recovery/stream_protect.h"

namespace vamor::cli {

// "10%" or "10": the share, or a negative number when it is none.
double ParseRecoveryShare(const std::string& text);

// What backup --recovery and protect ask of the recovery, as given.
struct RecoveryRequest {
  std::string share = "10%";  // --recovery
  uint64_t sliceSize = 0;     // --slice-size; 0: the default
  uint64_t fileSize = 0;      // --recovery-size; 0: the largest volume
};

// The share of a request (from 1% to 100%) with its slice checked (a
// multiple of 512); false after saying why as "vamor COMMAND: ...".
bool CheckRecoveryRequest(const char* command, const RecoveryRequest& request, double* share);

// The options both commands give the recovery: each recovery file fits a
// medium of the set's volume size (largestVolume) unless the request says
// otherwise, the work on threads, this version as the creator.
recovery::ProtectOptions RecoveryOptions(const RecoveryRequest& request, double share, uint64_t largestVolume,
                                         int threads);

// The default slice of a backup of streamSize bytes into volumes of
// volumeKb thousand bytes (the set is seldom larger than the stream) with
// recovery files of at most fileSize bytes (0: a volume's capacity): a
// whole part of the most a volume can hold.
uint64_t BackupSliceSize(uint64_t streamSize, long volumeKb, uint64_t fileSize);

// The slices a backup keeps in memory for its recovery (those beyond are
// read back from the volumes just written): a quarter of the machine's
// memory, no less than 512 MiB and no more than 2 GiB (512 MiB in a
// 32-bit process).
uint64_t RecoveryHeldBudget();

// The line that says what recovery files were written for the set at base
// of the given number of volumes (without its end): "BASE.par2: R recovery
// slices of S bytes for I input slices (...) in F files, B bytes".
std::string RecoveryWritten(const std::string& base, const recovery::ProtectReport& report, size_t volumes);

// A volume's bytes to the protector. A volume's MoreVolumes field is
// written as a placeholder and set on closing: the protector is given 1
// (more follow, as every volume but the last ends) and told the value when
// the volume closes.
class RecoveryVolumes final : public VolumeObserver {
 public:
  explicit RecoveryVolumes(recovery::StreamProtector& protector) : m_protector(protector) {}
  void VolumeBegun(const char* path) override;
  void VolumeBytes(const uint8_t* bytes, size_t count) override;
  void VolumeClosed(int32_t moreVolumes) override;

 private:
  recovery::StreamProtector& m_protector;
  uint64_t m_offset = 0;  // in the volume
};

}  // namespace vamor::cli
