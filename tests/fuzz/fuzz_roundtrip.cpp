// Any block of 1 to 4096 bytes (the input, cut to 4096) compresses to at most
// 4162 bytes, byte for byte as the reference encoder codes it, and expands
// back exactly; CompressBlock and WriteBlockRecord, the backup's road, write
// that same coding into a BlockRecord (after the VolumeHeader of a fresh
// volume).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/volume_format.h"
#include "codec/codec.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/reference/reference_codec.h"

using namespace vamor::fuzz;
namespace codec = vamor::codec;

namespace {

// Opened once and reused for each input by rewinding; it is never truncated, so bytes of a longer
// earlier record may still lie past the current one.
FILE* g_volume = nullptr;
codec::CodecState g_codec;

std::string Hex(const Bytes& bytes) {
  std::string text;
  char hex[4];
  for (size_t k = 0; k < bytes.size() && k < 32; ++k) {
    std::snprintf(hex, sizeof hex, "%02x ", bytes[k]);
    text += hex;
  }
  return text;
}

// The record the backup writes for the block into an empty volume.
Bytes RecordThroughVolume(const Bytes& block) {
  std::rewind(g_volume);
  // The caller has just coded the same block with this g_codec, so positions from that run are
  // cleared before the second coding.
  codec::ClearPositionTable(g_codec);
  std::memcpy(g_codec.blockBuffer, block.data(), block.size());
  g_codec.blockLength = static_cast<int32_t>(block.size());
  vamor::VolumeWriteState state;
  // Four different bytes, so a wrong byte order in the header shows: the caller expects them as 4,
  // 3, 2, 1.
  state.totalSize = 0x01020304;
  const int coded = codec::CompressBlock(g_codec);
  FUZZ_CHECK(coded > 0 && coded == g_codec.compressedLength, "CompressBlock gave " + std::to_string(coded));
  FUZZ_CHECK(vamor::WriteBlockRecord(g_volume, g_codec.outputBuffer, coded, state) == 0, "WriteBlockRecord failed");
  // The position after the write, not the file size, marks the record's end, since older bytes may
  // follow. The fflush reports a write error that rewind would swallow.
  const long end = std::ftell(g_volume);
  FUZZ_CHECK(end >= 0 && std::fflush(g_volume) == 0, "the volume file failed");
  Bytes written(static_cast<size_t>(end));
  std::rewind(g_volume);
  FUZZ_CHECK(std::fread(written.data(), 1, written.size(), g_volume) == written.size(), "volume read back");
  // The count leaves out the 12 header bytes: a 2-byte coding makes 12 + 4 + 2 = 18 bytes written
  // and 6 counted.
  FUZZ_CHECK(state.bytesInVolume == static_cast<int32_t>(written.size()) - 12, "bytesInVolume");
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch& scratch = Scratch::Get("roundtrip");
  // Get has already emptied the root and made tmp. Scratch::Reset must not run after this, as it
  // would delete the file g_volume holds open.
  g_volume = std::fopen(scratch.Path("tmp/volume").c_str(), "w+b");
  FUZZ_CHECK(g_volume != nullptr, "cannot open the volume file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Bytes block(data, data + (size < 4096 ? size : 4096));
  const int n = static_cast<int>(block.size());

  Bytes coded(codec::kMaxCompressedSize);
  const int m = codec::CompressToBuffer(g_codec, block.data(), n, coded.data());
  FUZZ_CHECK(m >= 2 && m <= codec::kMaxCompressedSize, "coded length " + std::to_string(m));
  coded.resize(static_cast<size_t>(m));
  const Bytes reference = vamor::reference::Compress(block);
  FUZZ_CHECK(coded == reference, "coded " + Hex(coded) + "\nreference " + Hex(reference));

  Bytes back(codec::kMaxBlockSize);
  const int expanded = codec::ExpandToBuffer(coded.data(), m, back.data());
  FUZZ_CHECK(expanded == n, "expanded to " + std::to_string(expanded) + " of " + std::to_string(n) + " bytes");
  FUZZ_CHECK(std::equal(block.begin(), block.end(), back.begin()), "the block does not come back");

  const Bytes record = RecordThroughVolume(block);
  Bytes expected = {0, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1};
  // The length goes in as four bytes, low byte first; it never exceeds 4162 (0x1042, written 42 10
  // 00 00), so the upper two are zero.
  expected.insert(expected.end(), {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8), 0, 0});
  expected.insert(expected.end(), coded.begin(), coded.end());
  FUZZ_CHECK(record == expected, "the volume's record differs from the coded block");
  return 0;
}
