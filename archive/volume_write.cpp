// WriteBlockRecord: every coded block reaches its volume through here, the
// volume's header in front of its first record.
#include "archive/volume_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vamor {

namespace {

// One 4-byte little-endian integer; false when the write falls short.
bool WriteInt32(FILE* file, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {
      static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
      static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

bool WriteHeader(FILE* volume, const VolumeWriteState& state) {
  return WriteInt32(volume, 0) && WriteInt32(volume, state.VolumeNumber) &&
         WriteInt32(volume, state.TotalSize);
}

}  // namespace

int WriteBlockRecord(FILE* volume, const uint8_t* data, int32_t length, VolumeWriteState& state) {
  if (length <= 0) return -1;  // a record always holds a coded block
  if (state.BytesInVolume == 0 && !WriteHeader(volume, state)) return -1;
  if (!WriteInt32(volume, length)) return -1;
  state.BytesInVolume += 4;
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(length), volume);
  state.BytesInVolume += static_cast<int32_t>(written);
  return written == static_cast<size_t>(length) ? 0 : -1;
}

}  // namespace vamor
