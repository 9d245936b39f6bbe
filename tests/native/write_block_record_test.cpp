/*
 * Pins the bytes of the volume format and the results of the functions that write and read it. The
 * tests write through a VolumeWriteState or put handmade bytes into a scratch file, and compare
 * with bytes spelled out by Le32 and Join, so an encoder and a decoder that were wrong in the same
 * way would still be caught. A volume is a 12-byte header, then records of a 4-byte length and
 * that many bytes of data, with all numbers little-endian.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/volume_format.h"
#include "codec/codec.h"
#include "scratch_file.h"

using vamor::RecordRead;
using vamor::VolumeHeader;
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
  // The state carries over between calls: passing the same one again continues the volume, and a
  // new one begins a volume.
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
  // Length field plus data; the 12 header bytes are not counted. After both records the count is 8
  // + 6 = 14, while the file holds 26 bytes.
  EXPECT_EQ(state.bytesInVolume, 4 + 4);
  ASSERT_EQ(Write(volume.get(), second, state), 0);
  EXPECT_EQ(state.bytesInVolume, 4 + 4 + 4 + 2);
  EXPECT_EQ(state.volumeNumber, 0xBEEF);

  // MoreVolumes 0; the 16-bit volume number with two zero bytes above it.
  const Bytes expected = Join({Le32(0), {0xEF, 0xBE, 0x00, 0x00}, {0x04, 0x03, 0x02, 0x01},
                               Le32(4), first, Le32(2), second});
  EXPECT_EQ(volume.Contents(), expected);
}

// The header depends on bytesInVolume being 0, not on the volume number, so volume 2 with a fresh
// state gets one too.
TEST(WriteBlockRecord, AVolumeBegunLaterGetsItsOwnHeader) {
  ScratchFile volume("record-next-volume");
  ASSERT_NE(volume.get(), nullptr);
  VolumeWriteState state;
  state.volumeNumber = 2;
  state.totalSize = -2;  // written as it stands, two's complement
  const Bytes data(300, 0x5A);
  ASSERT_EQ(Write(volume.get(), data, state), 0);
  EXPECT_EQ(state.bytesInVolume, 304);
  // The length 300 is 0x12C, hence the bytes 2C 01 00 00.
  EXPECT_EQ(volume.Contents(), Join({Le32(0), Le32(2), {0xFE, 0xFF, 0xFF, 0xFF}, {0x2C, 0x01, 0x00, 0x00}, data}));
}

TEST(WriteBlockRecord, EveryShortWriteIsMinusOne) {
  const Bytes data = {0x03, 0x61, 0x62, 0x63};
  ScratchFile readOnly("record-readonly", ScratchFile::kReadOnly);
  ASSERT_NE(readOnly.get(), nullptr);
  // The starting count picks the write that fails first: at 0 the header is due, at 100 the writer
  // goes straight to the length. Since nothing reaches the file, the count must stay as it was.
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
  // The refusal has to come before the header is written, or the file would hold 12 bytes for a
  // volume without records.
  EXPECT_TRUE(volume.Contents().empty());
}

#ifndef _WIN32
// A disk that fills up part-way: the volume holds header, length and three of
// the record's ten bytes.
TEST(WriteBlockRecord, DataCutOffByAFullDiskCountsWhatWasWritten) {
  // 19 bytes of room: the header and the length fit, then 3 bytes of data.
  uint8_t disk[12 + 4 + 3];
  FILE* volume = fmemopen(disk, sizeof disk, "r+");
  ASSERT_NE(volume, nullptr);
  // Without a buffer each write meets the end of the disk at once; with one, the shortage would
  // show only at a later flush.
  setvbuf(volume, nullptr, _IONBF, 0);
  VolumeWriteState state;
  const Bytes data(10, 0x77);
  EXPECT_EQ(Write(volume, data, state), -1);
  // The part of the record that was written counts even though the call fails: 4 bytes of length
  // and 3 of data.
  EXPECT_EQ(state.bytesInVolume, 4 + 3);
  std::fclose(volume);
}

TEST(WriteBlockRecord, DevFullFailsOnTheHeader) {
  // Linux's /dev/full opens normally and fails each write as a full disk would, so the very first
  // write, the header, is the one that fails.
  FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  setvbuf(full, nullptr, _IONBF, 0);
  VolumeWriteState state;
  EXPECT_EQ(Write(full, Bytes(5, 1), state), -1);
  EXPECT_EQ(state.bytesInVolume, 0);
  std::fclose(full);
}
#endif

// Each field at its own offset, little-endian, in two's complement: the
// header the writer makes, the one the readers and the manifest check
// decode, and the one read from a file are the same 12 bytes.
TEST(VolumeHeader, EachFieldAtItsOffsetAndItsBoundaries) {
  // Expected bytes are written out by hand where the byte order or the sign matters: 4096 is
  // 0x1000 and becomes 00 10 00 00, and -2 becomes FE FF FF FF.
  const struct {
    const char* what;
    VolumeHeader header;
    Bytes bytes;
  } cases[] = {
      {"the last volume of one", {0, 1, 0}, Join({Le32(0), Le32(1), Le32(0)})},
      {"more follow", {1, 2, 4096}, Join({Le32(1), Le32(2), {0x00, 0x10, 0x00, 0x00}})},
      {"any MoreVolumes but 0 says more", {-1, 3, 5}, Join({{0xFF, 0xFF, 0xFF, 0xFF}, Le32(3), Le32(5)})},
      {"the highest volume the writer numbers", {0, 0xFFFF, 7}, Join({Le32(0), {0xFF, 0xFF, 0x00, 0x00}, Le32(7)})},
      {"TotalSize at the top of the signed range",
       {0, 1, INT32_MAX},
       Join({Le32(0), Le32(1), {0xFF, 0xFF, 0xFF, 0x7F}})},
      {"TotalSize of 2 GiB reads negative", {0, 1, INT32_MIN}, Join({Le32(0), Le32(1), {0x00, 0x00, 0x00, 0x80}})},
      {"a VolumeNumber no writer makes", {0, -2, 1}, Join({Le32(0), {0xFE, 0xFF, 0xFF, 0xFF}, Le32(1)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t encoded[vamor::kVolumeHeaderSize];
    vamor::EncodeVolumeHeader(c.header, encoded);
    // Encoding and decoding are each checked against the table, not against each other.
    EXPECT_EQ(Bytes(encoded, encoded + sizeof encoded), c.bytes);
    uint8_t stored[vamor::kVolumeHeaderSize];
    std::copy(c.bytes.begin(), c.bytes.end(), stored);
    const VolumeHeader decoded = vamor::DecodeVolumeHeader(stored);
    EXPECT_EQ(decoded.MoreVolumes, c.header.MoreVolumes);
    EXPECT_EQ(decoded.VolumeNumber, c.header.VolumeNumber);
    EXPECT_EQ(decoded.TotalSize, c.header.TotalSize);

    ScratchFile volume("volume-header");
    ASSERT_NE(volume.get(), nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), volume.get());
    // A stream that was written to must be repositioned before it is read; this also moves back to
    // the header.
    std::rewind(volume.get());
    VolumeHeader read{};
    ASSERT_TRUE(vamor::ReadVolumeHeader(volume.get(), &read));
    EXPECT_EQ(read.MoreVolumes, c.header.MoreVolumes);
    EXPECT_EQ(read.VolumeNumber, c.header.VolumeNumber);
    EXPECT_EQ(read.TotalSize, c.header.TotalSize);
  }
}

TEST(VolumeHeader, AHeaderCutShortIsNotRead) {
  // The cuts fall before the first field, after each of the first two, and one byte short of the
  // whole header.
  for (size_t size : {0, 4, 8, 11}) {
    ScratchFile volume("volume-header-cut");
    ASSERT_NE(volume.get(), nullptr);
    const Bytes bytes = Join({Le32(0), Le32(1), Le32(9)});
    std::fwrite(bytes.data(), 1, size, volume.get());
    std::rewind(volume.get());
    VolumeHeader read{};
    EXPECT_FALSE(vamor::ReadVolumeHeader(volume.get(), &read)) << size;
  }
}

// Only the first field changes: the rest of the header and the records
// stay as written.
TEST(VolumeHeader, MarkingMoreVolumesRewritesTheFirstFieldOnly) {
  ScratchFile volume("volume-marked");
  ASSERT_NE(volume.get(), nullptr);
  VolumeWriteState state;
  state.volumeNumber = 3;
  state.totalSize = 0x0A0B0C0D;
  const Bytes record = {0x02, 0x41, 0x42};
  ASSERT_EQ(Write(volume.get(), record, state), 0);
  // Called after a record is written, when the file position is past the header, so the function
  // has to go back to offset 0 itself.
  ASSERT_TRUE(vamor::MarkMoreVolumes(volume.get()));
  EXPECT_EQ(volume.Contents(), Join({Le32(1), Le32(3), {0x0D, 0x0C, 0x0B, 0x0A}, Le32(3), record}));
}

// What the restore and the set walk find in a record: the Length the format
// allows is 1 to the largest coded block, and its Data must all be there.
TEST(ReadBlockRecord, LengthsAndDataAsTheFormatAllowsThem) {
  const int32_t max = vamor::codec::kMaxCompressedSize;
  // Length is reported whenever its four bytes could be read, even if it is refused or the data is
  // cut short. For kEnd and kCutLength it keeps the -1 set before the call.
  const struct {
    const char* what;
    Bytes volume;
    RecordRead read;
    int32_t length;  // as found; -1: not read
  } cases[] = {
      {"no byte left", {}, RecordRead::kEnd, -1},
      {"one byte of data", Join({Le32(1), {0x42}}), RecordRead::kRecord, 1},
      {"the largest coded block", Join({Le32(static_cast<uint32_t>(max)), Bytes(static_cast<size_t>(max), 7)}),
       RecordRead::kRecord, max},
      {"one byte past it", Join({Le32(static_cast<uint32_t>(max + 1)), Bytes(static_cast<size_t>(max + 1), 7)}),
       RecordRead::kBadLength, max + 1},
      {"length 0", Join({Le32(0), Bytes(8, 7)}), RecordRead::kBadLength, 0},
      {"a negative length", Join({{0xF9, 0xFF, 0xFF, 0xFF}, Bytes(8, 7)}), RecordRead::kBadLength, -7},
      {"the lowest length", Join({{0x00, 0x00, 0x00, 0x80}, Bytes(8, 7)}), RecordRead::kBadLength, INT32_MIN},
      {"data cut short", Join({Le32(10), Bytes(9, 7)}), RecordRead::kCutData, 10},
      {"data of the largest block cut by one",
       Join({Le32(static_cast<uint32_t>(max)), Bytes(static_cast<size_t>(max - 1), 7)}), RecordRead::kCutData, max},
      {"a length cut short", {0x05, 0x00, 0x00}, RecordRead::kCutLength, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile volume("record-read");
    ASSERT_NE(volume.get(), nullptr);
    // data() of an empty vector may be null, which must not be handed to fwrite.
    if (!c.volume.empty()) std::fwrite(c.volume.data(), 1, c.volume.size(), volume.get());
    std::rewind(volume.get());
    // ReadBlockRecord is not told the buffer's size, so a caller needs room for the largest coded
    // block. The case of max + 1 has all its data present, so it must be refused by its length
    // before the data is read into this buffer.
    Bytes data(static_cast<size_t>(max), 0);
    int32_t length = -1;
    EXPECT_EQ(vamor::ReadBlockRecord(volume.get(), data.data(), &length), c.read);
    EXPECT_EQ(length, c.length);
    if (c.read == RecordRead::kRecord) {
      // The data begins after the 4-byte length; the rest of the handmade volume is exactly this
      // record's data.
      EXPECT_EQ(Bytes(data.begin(), data.begin() + length), Bytes(c.volume.begin() + 4, c.volume.end()));
    }
  }
}

#ifndef _WIN32
// A file that opens and cannot be read (a directory): no end of the volume.
TEST(ReadBlockRecord, AFailedReadIsNoEnd) {
  // On Linux a directory can be opened for reading, but reading from it fails. That yields no
  // bytes, just as the end of a file does, so the reader has to tell an error from the end, or a
  // damaged disk would pass for a finished volume.
  FILE* directory = std::fopen(std::filesystem::temp_directory_path().string().c_str(), "rb");
  if (!directory) GTEST_SKIP() << "a directory does not open as a file here";
  // Eight bytes are enough here, since no length is read and so no data follows.
  uint8_t data[8];
  int32_t length = -1;
  EXPECT_EQ(vamor::ReadBlockRecord(directory, data, &length), RecordRead::kLengthUnreadable);
  std::fclose(directory);
}
#endif
