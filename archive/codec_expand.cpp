// The block decoder (token format in codec.cpp). Every token is checked before
// it is acted on, so no input reads or writes outside the buffers: a stream
// the encoder cannot have made is reported as a bad block.
#include "archive/codec.h"

#include <cstring>

namespace vamor::codec {

namespace {

constexpr uint8_t kCopyFlag = 0x80;
constexpr uint8_t kRunFlag = 0x40;
constexpr uint8_t kCountMask = 0x3F;
constexpr int kFoldedForm = 0;
constexpr int kLongCopy = 7;
constexpr uint8_t kTwoByteLengthFlag = 0x80;
constexpr int kFoldedCopyLength = 3;

// Expands the m coded bytes of in into out (kMaxBlockSize bytes). Returns the
// count produced, or kExpandBadBlock for a token cut off by the end of the
// input, a copy from bytes not yet produced, more than kMaxBlockSize bytes,
// a length outside 1..kMaxCompressedSize, or a stream that produces nothing
// (the encoder never codes an empty block).
int ExpandTokens(const uint8_t* in, int m, uint8_t* out) {
  if (m <= 0 || m > kMaxCompressedSize) return kExpandBadBlock;
  int i = 0;
  int o = 0;
  while (i < m) {
    const uint8_t tag = in[i];
    const int left = m - i - 1;  // bytes after the tag
    if (tag & kCopyFlag) {
      if (left < 1) return kExpandBadBlock;
      const int source = ((tag & 0x0F) << 8) | in[i + 1];
      const int form = (tag >> 4) & 7;
      int length;
      if (form == kFoldedForm) {
        if (left < 2 || o == kMaxBlockSize) return kExpandBadBlock;
        out[o++] = in[i + 2];
        length = kFoldedCopyLength;
        i += 3;
      } else if (form == kLongCopy) {
        if (left < 2) return kExpandBadBlock;
        const uint8_t lengthByte = in[i + 2];
        if (lengthByte & kTwoByteLengthFlag) {
          if (left < 3) return kExpandBadBlock;
          length = ((lengthByte & 0x7F) << 8) | in[i + 3];
          i += 4;
        } else {
          length = lengthByte;
          i += 3;
        }
      } else {
        length = form + 2;
        i += 2;
      }
      // Byte j comes from source + j while o + j bytes exist: source < o
      // covers the whole copy, overlapping ones included.
      if (length > 0 && source >= o) return kExpandBadBlock;
      if (length > kMaxBlockSize - o) return kExpandBadBlock;
      for (int j = 0; j < length; ++j) out[o + j] = out[source + j];
      o += length;
    } else if (tag & kRunFlag) {
      if (left < 1) return kExpandBadBlock;
      const int count = tag & kCountMask;
      if (count > kMaxBlockSize - o) return kExpandBadBlock;
      std::memset(out + o, in[i + 1], static_cast<size_t>(count));
      o += count;
      i += 2;
    } else {
      const int count = tag;
      if (count > left || count > kMaxBlockSize - o) return kExpandBadBlock;
      std::memcpy(out + o, in + i + 1, static_cast<size_t>(count));
      o += count;
      i += 1 + count;
    }
  }
  return o == 0 ? kExpandBadBlock : o;
}

}  // namespace

int ExpandBlock(FILE* outputFile, int compressedLength) {
  const int produced = ExpandTokens(g_blockBuffer, compressedLength, g_outputBuffer);
  if (produced < 0) return produced;
  const size_t written = std::fwrite(g_outputBuffer, 1, static_cast<size_t>(produced), outputFile);
  return written == static_cast<size_t>(produced) ? produced : kExpandWriteFailed;
}

int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out) { return ExpandTokens(in, m, out); }

}  // namespace vamor::codec
