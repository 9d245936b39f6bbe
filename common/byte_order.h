// The 4-byte little-endian, two's complement integers of every file the
// archive writes (docs/FORMATS.md), in memory and on a stream.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vamor {

inline int32_t LoadLe32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLe32(uint8_t* p, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(bits);
  p[1] = static_cast<uint8_t>(bits >> 8);
  p[2] = static_cast<uint8_t>(bits >> 16);
  p[3] = static_cast<uint8_t>(bits >> 24);
}

// False when fewer than 4 bytes could be read.
inline bool ReadLe32(FILE* file, int32_t* value) {
  uint8_t bytes[4];
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  *value = LoadLe32(bytes);
  return true;
}

// False when the write falls short.
inline bool WriteLe32(FILE* file, int32_t value) {
  uint8_t bytes[4];
  StoreLe32(bytes, value);
  return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

}  // namespace vamor
