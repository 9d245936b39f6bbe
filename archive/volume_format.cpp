#include "archive/volume_format.h"

#include <cstddef>
#include <cstring>

#include "codec/codec.h"
#include "common/byte_order.h"

namespace vamor {
namespace {

bool WriteHeader(FILE* volume, const VolumeWriteState& state) {
  uint8_t bytes[kVolumeHeaderSize];
  EncodeVolumeHeader(BeginningHeader(state), bytes);
  return std::fwrite(bytes, 1, sizeof bytes, volume) == sizeof bytes;
}

}  // namespace

void EncodeVolumeHeader(const VolumeHeader& header, uint8_t (&bytes)[kVolumeHeaderSize]) {
  StoreLe32(bytes, header.MoreVolumes);
  StoreLe32(bytes + 4, header.VolumeNumber);
  StoreLe32(bytes + 8, header.TotalSize);
}

VolumeHeader DecodeVolumeHeader(const uint8_t (&bytes)[kVolumeHeaderSize]) {
  return {LoadLe32(bytes), LoadLe32(bytes + 4), LoadLe32(bytes + 8)};
}

VolumeHeader BeginningHeader(const VolumeWriteState& state) { return {0, state.volumeNumber, state.totalSize}; }

bool MarkMoreVolumes(FILE* volume) { return std::fseek(volume, 0, SEEK_SET) == 0 && WriteLe32(volume, 1); }

// Every coded block reaches its volume through here, the volume's header in
// front of its first record.
int WriteBlockRecord(FILE* volume, const uint8_t* data, int32_t length, VolumeWriteState& state) {
  if (length <= 0) return -1;  // a record always holds a coded block
  if (state.bytesInVolume == 0 && !WriteHeader(volume, state)) return -1;
  if (!WriteLe32(volume, length)) return -1;
  state.bytesInVolume += kRecordLengthSize;
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(length), volume);
  state.bytesInVolume += static_cast<int32_t>(written);
  return written == static_cast<size_t>(length) ? 0 : -1;
}

bool ReadVolumeHeader(FILE* volume, VolumeHeader* header) {
  uint8_t bytes[kVolumeHeaderSize];
  if (std::fread(bytes, 1, sizeof bytes, volume) != sizeof bytes) return false;
  *header = DecodeVolumeHeader(bytes);
  return true;
}

bool IsRecordLength(int32_t length) { return length > 0 && length <= codec::kMaxCompressedSize; }

RecordRead ReadBlockRecord(FILE* volume, uint8_t* data, int32_t* length) {
  uint8_t prefix[kRecordLengthSize];
  const size_t got = std::fread(prefix, 1, sizeof prefix, volume);
  if (got != sizeof prefix) {
    if (std::ferror(volume)) return RecordRead::kLengthUnreadable;
    return got == 0 ? RecordRead::kEnd : RecordRead::kCutLength;
  }
  *length = LoadLe32(prefix);
  if (!IsRecordLength(*length)) return RecordRead::kBadLength;
  const auto n = static_cast<size_t>(*length);
  if (std::fread(data, 1, n, volume) == n) return RecordRead::kRecord;
  return std::ferror(volume) ? RecordRead::kDataUnreadable : RecordRead::kCutData;
}

// The last three characters give way to n: "00" + n for 1 to 9, "0" + n for
// 10 to 98, n alone from 99 on. Every step removes three characters, so
// ".98" is followed by ".99" and that by a name without a dot.
void NextVolumeName(const char* name, int n, char* out) {
  const size_t length = std::strlen(name);
  const size_t kept = length >= 3 ? length - 3 : 0;
  std::memmove(out, name, kept);
  const char* padding = (n >= 1 && n <= 9) ? "00" : (n >= 10 && n <= 98) ? "0" : "";
  char digits[16];
  std::snprintf(digits, sizeof digits, "%s%d", padding, n);
  // Volume numbers are positive: at most ten digits, within the "+ 8".
  digits[10] = '\0';
  std::strcpy(out + kept, digits);
}

}  // namespace vamor
