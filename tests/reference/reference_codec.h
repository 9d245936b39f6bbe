// A second, deliberately plain implementation of the block codec, written
// from docs/FORMATS.md for clarity rather than speed: vectors instead of
// static buffers, lists of offsets that are shifted by hand, every rule spelled
// out once, nothing shared with codec/. The codec tests, the fuzz targets and
// codec_bench compare the real codec with it byte for byte, so a fast codec
// that changes a single output byte, or accepts or rejects a different
// stream, is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vamor::reference {

constexpr size_t kMaxBlockSize = 4096;
constexpr size_t kMaxCompressedSize = 4162;
constexpr int kExpandBadBlock = -1;

// The coded form of a block of 1..4096 bytes.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& block);

// The expanded block, or nothing for a stream that the decoder refuses: a
// length outside 1..4162, a token cut off by the end, a copy (of one byte
// or more) from an offset not yet produced, more than 4096 bytes produced,
// or nothing produced at all.
std::optional<std::vector<uint8_t>> Expand(const std::vector<uint8_t>& coded);

// The same on caller buffers. out needs kMaxCompressedSize bytes; returns the
// coded length, or -1 for an n outside 1..4096.
int CompressToBuffer(const uint8_t* in, int n, uint8_t* out);
// out needs kMaxBlockSize bytes; returns the expanded length or
// kExpandBadBlock.
int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out);

}  // namespace vamor::reference
