/*
 * Converts 4-byte little-endian integers to and from file bytes by shifts, so the host's byte
 * order does not matter; the header and length readers build on this.
 */
#include "archive/volume_read.h"

namespace vamor {

bool ReadLe32(FILE* file, int32_t* value) {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  // Widened before shifting, since a byte promotes to int, where 0x80 << 24 does not fit; bytes 01
  // 02 00 00 give 513.
  const uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  *value = static_cast<int32_t>(v);
  return true;
}

bool WriteLe32(FILE* file, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

// Reads in file order and stops at the first short read, leaving that field and the later ones
// unchanged.
bool ReadVolumeHeader(FILE* volume, VolumeHeader* header) {
  return ReadLe32(volume, &header->MoreVolumes) && ReadLe32(volume, &header->VolumeNumber) &&
         ReadLe32(volume, &header->TotalSize);
}

bool ReadBlockLength(FILE* volume, int32_t* length) { return ReadLe32(volume, length); }

}  // namespace vamor
