#include "tools/backup_recovery.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/byte_order.h"
#include "common/path_text.h"
#include "manifest/manifest.h"
#include "platform/memory.h"
#include "recovery/set_files.h"

namespace vamor::cli {

std::string RecoveryWritten(const std::string& base, const recovery::ProtectReport& report, size_t volumes) {
  return TextOfPath(recovery::RecoveryIndexFor(base)) + ": " + std::to_string(report.recoverySlices) +
         " recovery slices of " + std::to_string(report.sliceSize) + " bytes for " + std::to_string(report.inputSlices) +
         " input slices (" + std::to_string(volumes) + " volume" + (volumes == 1 ? "" : "s") + " and the manifest) in " +
         std::to_string(report.written.size()) + " files, " + std::to_string(report.recoveryBytes) + " bytes";
}

double ParseRecoveryShare(const std::string& text) {
  std::string digits = text;
  if (!digits.empty() && digits.back() == '%') digits.pop_back();
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string::npos) return -1;
  try {
    return std::stod(digits);
  } catch (const std::exception&) {
    return -1;
  }
}

bool CheckRecoveryRequest(const char* command, const RecoveryRequest& request, double* share) {
  *share = ParseRecoveryShare(request.share);
  if (!(*share > 0 && *share <= 100)) {
    std::fprintf(stderr, "vamor %s: --recovery %s: give a share of the set from 1%% to 100%%, as 10%%\n", command,
                 request.share.c_str());
    return false;
  }
  if (request.sliceSize % recovery::kSliceUnit != 0) {
    std::fprintf(stderr, "vamor %s: --slice-size %llu: give a multiple of 512 (a disk sector)\n", command,
                 static_cast<unsigned long long>(request.sliceSize));
    return false;
  }
  return true;
}

recovery::ProtectOptions RecoveryOptions(const RecoveryRequest& request, double share, uint64_t largestVolume,
                                         int threads) {
  recovery::ProtectOptions options;
  options.sliceSize = request.sliceSize;
  options.recoveryPercent = share;
  options.threads = threads;
  options.creator = std::string("vamor ") + VAMOR_VERSION;
  options.maxRecoveryFileSize = request.fileSize ? request.fileSize : largestVolume;
  return options;
}

uint64_t BackupSliceSize(uint64_t streamSize, long volumeKb, uint64_t fileSize) {
  // A volume closes after the record that passes its capacity (docs/VAMOR.md):
  // at most KB x 1000 + 4178 bytes, and every volume but the last holds at
  // least the capacity, the most a recovery file may then take.
  const uint64_t capacity = static_cast<uint64_t>(volumeKb) * 1000;
  const uint64_t most = capacity + 4178;
  // The set as it will be, or so: full volumes and a manifest of about 100
  // bytes a volume.
  const uint64_t volumes =
      std::min<uint64_t>(recovery::kMaxInputSlices + 1, std::max<uint64_t>(1, (streamSize + most - 1) / most));
  std::vector<uint64_t> lengths(static_cast<size_t>(volumes), std::min(most, std::max<uint64_t>(streamSize, 1)));
  lengths.push_back(100 * volumes);
  const uint64_t slice = recovery::DefaultSliceSize(lengths, most, fileSize ? fileSize : std::max(capacity, most / 2));
  // More volumes than the format has slices: the backup fails at its end,
  // naming why; until then any slice serves.
  return slice ? slice : std::max<uint64_t>(4096, recovery::SmallestSliceSize({std::max<uint64_t>(streamSize, 1)}));
}

uint64_t RecoveryHeldBudget() {
  constexpr uint64_t kLeast = uint64_t{512} << 20;
  constexpr uint64_t kMost = sizeof(void*) < 8 ? kLeast : uint64_t{2} << 30;
  return std::clamp<uint64_t>(platform::PhysicalMemoryBytes() / 4, kLeast, kMost);
}

void RecoveryVolumes::VolumeBegun(const char* path) {
  m_protector.Begin(FileNameOf(path), PathFromText(path));
  m_offset = 0;
}

void RecoveryVolumes::VolumeBytes(const uint8_t* bytes, size_t count) {
  // The placeholder of the MoreVolumes field, the volume's first 4 bytes.
  constexpr uint64_t kField = 4;
  if (m_offset < kField) {
    uint8_t guess[kField];
    StoreLe32(guess, 1);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kField - m_offset));
    m_protector.Bytes(guess + m_offset, n);
    m_offset += n;
    bytes += n;
    count -= n;
  }
  m_protector.Bytes(bytes, count);
  m_offset += count;
}

void RecoveryVolumes::VolumeClosed(int32_t moreVolumes) {
  uint8_t field[4];
  StoreLe32(field, moreVolumes);
  m_protector.Rewrite(0, field, sizeof field);
  m_protector.End();
}

}  // namespace vamor::cli
