// The block codec written as the plain, step-by-step reading of the
// algorithm: the reference that the fast codec in archive/ must match byte
// for byte, and the "reference" row of codec_bench. Kept slow on purpose:
// one byte compared at a time, 32-bit table entries shifted on every change,
// every output byte through PutByte, copies expanded one byte at a time.
#pragma once

#include <cstdint>

namespace vamor::reference {

constexpr int kMaxBlockSize = 4096;
constexpr int kMaxCompressedSize = 4162;
constexpr int kExpandBadBlock = -1;

// Codes in[0..n) (n = 1..4096) into out (kMaxCompressedSize bytes) from an
// empty position table. Returns the coded length, or -1 for a bad n.
int CompressToBuffer(const uint8_t* in, int n, uint8_t* out);

// Expands m coded bytes into out (kMaxBlockSize bytes). Returns the count
// produced, or kExpandBadBlock for a stream the encoder cannot have made.
int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out);

}  // namespace vamor::reference
