// The block codec: one block of at most 4096 bytes, coded independently of
// every other block. The token format is documented in codec.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/volume_format.h"

namespace vamor::codec {

constexpr int kMaxBlockSize = 4096;         // raw bytes in one block
constexpr int kMaxCompressedSize = 4162;    // largest coded block (4096 + 66)
constexpr int kBlockBufferSize = 4162;
constexpr int kOutputBufferSize = 8192;

// The codec's static storage, shared by backup and restore.
// Backup: the raw block and its length. Restore: one record's coded bytes.
extern uint8_t g_blockBuffer[kBlockBufferSize];
extern int32_t g_blockLength;
// Backup: the coded block being built. Restore: the expanded block.
extern uint8_t g_outputBuffer[kOutputBufferSize];
extern int32_t g_compressedLength;

// Empties the position table; done before every block is loaded.
void ClearPositionTable();

// Codes g_blockBuffer[0..g_blockLength) into g_outputBuffer and hands the
// result to WriteBlockRecord with state. Returns its result: 0, or -1 after a
// short write. g_compressedLength is 0 again afterwards.
int CompressBlock(FILE* volumeFile, VolumeWriteState& state);

// Results of ExpandBlock besides a positive byte count.
constexpr int kExpandBadBlock = -1;     // the token stream is malformed
constexpr int kExpandWriteFailed = -2;  // the expanded bytes did not all reach the file

// Expands the compressedLength bytes in g_blockBuffer into g_outputBuffer and
// appends them to outputFile in one write. Returns the count expanded (1 to
// 4096), kExpandBadBlock for a stream CompressBlock cannot have made (nothing
// is written then), or kExpandWriteFailed.
int ExpandBlock(FILE* outputFile, int compressedLength);

// The same two operations on caller buffers, for tests and tools.
// out needs kMaxCompressedSize bytes; returns the coded length. n is 1..4096.
int CompressToBuffer(const uint8_t* in, int n, uint8_t* out);
// out needs kMaxBlockSize bytes; returns the expanded length or kExpandBadBlock.
int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out);

}  // namespace vamor::codec
