#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/volume_format.h"
#include "scratch_file.h"

using vamor::VolumeWriteState;
using vamor::WriteBlockRecord;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

Bytes Join(std::initializer_list<Bytes> pieces) {
  Bytes bytes;
  for (const Bytes& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

int Write(FILE* file, const Bytes& data, VolumeWriteState& state) {
  return WriteBlockRecord(file, data.data(), static_cast<int32_t>(data.size()), state);
}

}  // namespace

TEST(WriteBlockRecord, HeaderOnlyInFrontOfTheFirstRecord) {
  ScratchFile volume("record-header");
  ASSERT_NE(volume.get(), nullptr);
  VolumeWriteState state;
  state.volumeNumber = 0xBEEF;
  state.totalSize = 0x01020304;
  const Bytes first = {0x03, 0x61, 0x62, 0x63};
  const Bytes second = {0x01, 0xFF};

  ASSERT_EQ(Write(volume.get(), first, state), 0);
  EXPECT_EQ(state.bytesInVolume, 4 + 4);
  ASSERT_EQ(Write(volume.get(), second, state), 0);
  EXPECT_EQ(state.bytesInVolume, 4 + 4 + 4 + 2);
  EXPECT_EQ(state.volumeNumber, 0xBEEF);

  // MoreVolumes 0; the 16-bit volume number with two zero bytes above it.
  const Bytes expected = Join({Le32(0), {0xEF, 0xBE, 0x00, 0x00}, {0x04, 0x03, 0x02, 0x01},
                               Le32(4), first, Le32(2), second});
  EXPECT_EQ(volume.Contents(), expected);
}

TEST(WriteBlockRecord, AVolumeBegunLaterGetsItsOwnHeader) {
  ScratchFile volume("record-next-volume");
  ASSERT_NE(volume.get(), nullptr);
  VolumeWriteState state;
  state.volumeNumber = 2;
  state.totalSize = -2;  // written as it stands, two's complement
  const Bytes data(300, 0x5A);
  ASSERT_EQ(Write(volume.get(), data, state), 0);
  EXPECT_EQ(state.bytesInVolume, 304);
  EXPECT_EQ(volume.Contents(), Join({Le32(0), Le32(2), {0xFE, 0xFF, 0xFF, 0xFF}, {0x2C, 0x01, 0x00, 0x00}, data}));
}

TEST(WriteBlockRecord, EveryShortWriteIsMinusOne) {
  const Bytes data = {0x03, 0x61, 0x62, 0x63};
  ScratchFile readOnly("record-readonly", ScratchFile::kReadOnly);
  ASSERT_NE(readOnly.get(), nullptr);
  const struct {
    const char* what;
    int32_t bytesInVolume;
  } cases[] = {
      {"the header of a new volume", 0},
      {"the length of a later record", 100},
  };
  for (const auto& c : cases) {
    VolumeWriteState state;
    state.bytesInVolume = c.bytesInVolume;
    EXPECT_EQ(Write(readOnly.get(), data, state), -1) << c.what;
    EXPECT_EQ(state.bytesInVolume, c.bytesInVolume) << c.what;
  }
}

TEST(WriteBlockRecord, EmptyOrNegativeLengthIsRefused) {
  ScratchFile volume("record-empty");
  ASSERT_NE(volume.get(), nullptr);
  const uint8_t data[1] = {0};
  for (int32_t length : {0, -1}) {
    VolumeWriteState state;
    EXPECT_EQ(WriteBlockRecord(volume.get(), data, length, state), -1) << length;
    EXPECT_EQ(state.bytesInVolume, 0) << length;
  }
  EXPECT_TRUE(volume.Contents().empty());
}

#ifndef _WIN32
// A disk that fills up part-way: the volume holds header, length and three of
// the record's ten bytes.
TEST(WriteBlockRecord, DataCutOffByAFullDiskCountsWhatWasWritten) {
  uint8_t disk[12 + 4 + 3];
  FILE* volume = fmemopen(disk, sizeof disk, "r+");
  ASSERT_NE(volume, nullptr);
  setvbuf(volume, nullptr, _IONBF, 0);
  VolumeWriteState state;
  const Bytes data(10, 0x77);
  EXPECT_EQ(Write(volume, data, state), -1);
  EXPECT_EQ(state.bytesInVolume, 4 + 3);
  std::fclose(volume);
}

TEST(WriteBlockRecord, DevFullFailsOnTheHeader) {
  FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  setvbuf(full, nullptr, _IONBF, 0);
  VolumeWriteState state;
  EXPECT_EQ(Write(full, Bytes(5, 1), state), -1);
  EXPECT_EQ(state.bytesInVolume, 0);
  std::fclose(full);
}
#endif
