// The archive's file formats: volumes (VolumeHeader + BlockRecords), their
// names, and the directory bundle (BundleEntry records). All integers are
// 4 bytes, little-endian, two's complement.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vamor {

// Volume file layout:
//   offset 0   MoreVolumes   0: last volume; anything else: more follow
//   offset 4   VolumeNumber  1, 2, ... (16 bits, two zero bytes above)
//   offset 8   TotalSize     size of the whole input stream
//   offset 12  BlockRecords  Length (4 bytes, > 0) + Length bytes of Data
struct VolumeHeader {
  int32_t MoreVolumes;
  int32_t VolumeNumber;
  int32_t TotalSize;
};
constexpr int kVolumeHeaderSize = 12;

// The writer's state for the archive it is writing.
struct VolumeWriteState {
  uint16_t VolumeNumber = 1;
  int32_t TotalSize = 0;
  int32_t BytesInVolume = 0;  // 0: neither header nor record written yet
};

// Writes the header first when BytesInVolume is 0, then one BlockRecord.
// Returns 0, or -1 as soon as one write falls short.
int WriteBlockRecord(FILE* volume, const uint8_t* data, int32_t length, VolumeWriteState& state);

// The name of volume n + 1 from the name of volume n: the last three
// characters replaced by n, padded to three digits below 99 (".VXC" -> ".001",
// ".098" -> ".99", ".99" -> "100"). out needs strlen(name) + 8 bytes.
void NextVolumeName(const char* name, int n, char* out);

// Bundle: a series of BundleEntry records with no header.
//   offset 0   FileSize   4 bytes
//   offset 4   FileName   80 bytes, space-padded or cut, no NUL
//   offset 84  FileData   FileSize bytes
constexpr int kBundleNameSize = 80;
constexpr int kBundleEntryHeaderSize = 84;
constexpr const char* kBundleFileName = "VX$1998010119980101.TMP";

// A floppy path: first byte 'a' or 'A', second ':'.
bool IsOnFloppyDrive(const char* path);

}  // namespace vamor
