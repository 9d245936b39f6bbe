// The block codec: one block of at most 4096 bytes, coded independently of
// every other block. The token format and the encoder's choices are in
// docs/FORMATS.md ("Block tokens").
//
// All the codec works in is a CodecState that the caller owns and passes in:
// one state per thread is the whole threading rule. The DLL keeps one
// state as its fixed storage.
#pragma once

#include <cstdint>

namespace vamor::codec {

constexpr int kMaxBlockSize = 4096;       // raw bytes in one block
constexpr int kMaxCompressedSize = 4162;  // largest coded block (4096 + 66)
constexpr int kBlockBufferSize = 4162;
constexpr int kOutputBufferSize = 8192;
constexpr int kTableEntries = 256 + 1;  // a list per byte value and a spare

// The buffers and the position table of one coder.
struct CodecState {
  // Backup: the raw block and its length. Restore: one record's coded bytes.
  uint8_t blockBuffer[kBlockBufferSize];
  int32_t blockLength = 0;
  // Backup: the coded block. Restore: the expanded block.
  uint8_t outputBuffer[kOutputBufferSize];
  int32_t compressedLength = 0;
  // For every byte value the last five offsets recorded for it, one 12-bit
  // place each (encode.cpp); one more entry takes the records the encoder
  // drops, so that it need not branch around them.
  uint64_t positionTable[kTableEntries];
  // For every byte value and place of positionTable, the byte that follows
  // that place's offset in the block, in the same place: the encoder skips
  // the search of a list none of whose next bytes is the next input byte,
  // for as long as that spares more than it costs in a block.
  uint64_t nextByteTable[kTableEntries];
};

// Empties the position table and its next-byte table; done before every
// block is loaded.
void ClearPositionTable(CodecState& state);

// Codes state.blockBuffer[0..blockLength) into state.outputBuffer and sets
// compressedLength. Returns the coded length (1 to 4162), or -1 when
// blockLength is outside 1..4096 (compressedLength is then 0).
int CompressBlock(CodecState& state);

// Results of ExpandBlock besides a positive byte count.
constexpr int kExpandBadBlock = -1;     // the token stream is malformed
constexpr int kExpandWriteFailed = -2;  // the expanded bytes did not all reach their file

// Expands the compressedLength bytes in state.blockBuffer into
// state.outputBuffer. Returns the count expanded (1 to 4096), or
// kExpandBadBlock for a stream CompressBlock cannot have made.
int ExpandBlock(CodecState& state, int compressedLength);

// The same two operations on caller buffers, for tests and tools.
// out needs kMaxCompressedSize bytes; returns the coded length, or -1 for an
// n outside 1..4096. Uses state's table and buffers.
int CompressToBuffer(CodecState& state, const uint8_t* in, int n, uint8_t* out);
// out needs kMaxBlockSize bytes; returns the expanded length or
// kExpandBadBlock. Reads only in and writes only out.
int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out);

}  // namespace vamor::codec
