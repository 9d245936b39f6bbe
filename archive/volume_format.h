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

// The header as it lies at offset 0 of a volume: MoreVolumes, VolumeNumber
// and TotalSize, each 4 bytes little-endian. Every header written, observed,
// read, or read back for the manifest goes through these two.
void EncodeVolumeHeader(const VolumeHeader& header, uint8_t (&bytes)[kVolumeHeaderSize]);
VolumeHeader DecodeVolumeHeader(const uint8_t (&bytes)[kVolumeHeaderSize]);

// The writer's state for the volume it is writing.
struct VolumeWriteState {
  uint16_t volumeNumber = 1;
  int32_t totalSize = 0;
  int32_t bytesInVolume = 0;  // 0: neither header nor record written yet
};

// The header the writer puts in front of the volume's first record: the
// volume taken as the last (MoreVolumes 0) until MarkMoreVolumes says
// otherwise.
VolumeHeader BeginningHeader(const VolumeWriteState& state);

// Writes the header first when bytesInVolume is 0, then one BlockRecord.
// Returns 0, or -1 as soon as one write falls short.
int WriteBlockRecord(FILE* volume, const uint8_t* data, int32_t length, VolumeWriteState& state);

// Sets the MoreVolumes field of a volume written in full to 1: more follow.
// False when the file cannot be moved back to it or the write falls short.
bool MarkMoreVolumes(FILE* volume);

// The 12 bytes at the volume's position, decoded; false when they are not
// all there.
bool ReadVolumeHeader(FILE* volume, VolumeHeader* header);

// A BlockRecord's Length as the format allows it: 1 to the codec's largest
// coded block (codec::kMaxCompressedSize).
bool IsRecordLength(int32_t length);

// What reading the next BlockRecord of a volume found.
enum class RecordRead {
  kRecord,            // a Length the format allows, and all of its Data
  kEnd,               // no byte left: the end of the volume
  kCutLength,         // the volume ends 1 to 3 bytes into a Length
  kBadLength,         // a Length that IsRecordLength refuses; nothing more is read
  kCutData,           // the volume ends inside the record's Data
  kLengthUnreadable,  // the system failed to read the Length
  kDataUnreadable,    // the system failed to read the Data
};

// Reads the next BlockRecord: its Length into *length (as found, whenever
// all 4 bytes were there) and its Data into data, which has room for
// codec::kMaxCompressedSize bytes.
RecordRead ReadBlockRecord(FILE* volume, uint8_t* data, int32_t* length);

// The name of volume n + 1 from the name of volume n: the last three
// characters replaced by n, padded to three digits below 99 (".VXC" -> ".001",
// ".098" -> ".99", ".99" -> "100"). out needs strlen(name) + 8 bytes.
void NextVolumeName(const char* name, int n, char* out);

}  // namespace vamor
