// A second, deliberately plain implementation of the block codec, written
// for clarity rather than speed: vectors instead of static buffers, every
// rule spelled out once. The fuzz targets compare the real codec with it
// byte for byte, so an optimised codec that changes a single output byte,
// or accepts or rejects a different stream, is caught.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vamor::fuzz {

// The coded form of a block of 1..4096 bytes.
std::vector<uint8_t> ReferenceCompress(const std::vector<uint8_t>& block);

// The expanded block, or nothing for a stream that the decoder refuses: a
// length outside 1..4162, a token cut off by the end, a copy (of one byte
// or more) from an offset not yet produced, more than 4096 bytes produced,
// or nothing produced at all.
std::optional<std::vector<uint8_t>> ReferenceExpand(const std::vector<uint8_t>& coded);

}  // namespace vamor::fuzz
