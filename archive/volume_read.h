// Reading a volume: the VolumeHeader, then BlockRecords until a Length can no
// longer be read. Integers are 4 bytes, little-endian.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/volume_format.h"

namespace vamor {

// False when fewer than 4 bytes could be read (or written).
bool ReadLe32(FILE* file, int32_t* value);
bool WriteLe32(FILE* file, int32_t value);

// Three 4-byte reads; false when any of them is short.
bool ReadVolumeHeader(FILE* volume, VolumeHeader* header);

// The Length of the next BlockRecord; false at the end of the volume.
bool ReadBlockLength(FILE* volume, int32_t* length);

}  // namespace vamor
