// Archive volumes: a VolumeHeader, then BlockRecords, and the names of the
// volumes of a set. Layout and examples: docs/FORMATS.md ("Volumes").
#pragma once

#include <cstdint>
#include <cstdio>

namespace vamor {

// The three fields at offset 0, 4 and 8 of every volume, named as the
// format names them.
struct VolumeHeader {
  int32_t MoreVolumes;   // 0: the last volume; anything else: more follow
  int32_t VolumeNumber;  // 1, 2, ... (16 bits written, two zero bytes above)
  int32_t TotalSize;     // size of the whole input stream
};
constexpr int kVolumeHeaderSize = 12;
constexpr int kRecordLengthSize = 4;

// The writer's state for the volume it is writing.
struct VolumeWriteState {
  uint16_t volumeNumber = 1;
  int32_t totalSize = 0;
  int32_t bytesInVolume = 0;  // 0: neither header nor record written yet
};

// Writes the header first when bytesInVolume is 0, then one BlockRecord.
// Returns 0, or -1 as soon as one write falls short.
int WriteBlockRecord(FILE* volume, const uint8_t* data, int32_t length, VolumeWriteState& state);

// Three 4-byte reads; false when any of them is short.
bool ReadVolumeHeader(FILE* volume, VolumeHeader* header);

// The Length of the next BlockRecord; false at the end of the volume.
bool ReadBlockLength(FILE* volume, int32_t* length);

// The name of volume n + 1 from the name of volume n: the last three
// characters replaced by n, padded to three digits below 99 (".VXC" -> ".001",
// ".098" -> ".99", ".99" -> "100"). out needs strlen(name) + 8 bytes.
void NextVolumeName(const char* name, int n, char* out);

}  // namespace vamor
