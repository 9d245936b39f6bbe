#include "archive/volume_format.h"

#include <cstddef>
#include <cstring>

#include "common/byte_order.h"

namespace vamor {
namespace {

bool WriteHeader(FILE* volume, const VolumeWriteState& state) {
  return WriteLe32(volume, 0) && WriteLe32(volume, state.volumeNumber) && WriteLe32(volume, state.totalSize);
}

}  // namespace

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
  return ReadLe32(volume, &header->MoreVolumes) && ReadLe32(volume, &header->VolumeNumber) &&
         ReadLe32(volume, &header->TotalSize);
}

bool ReadBlockLength(FILE* volume, int32_t* length) { return ReadLe32(volume, length); }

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
