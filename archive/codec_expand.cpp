// The block decoder (token format in codec.cpp). Every token is checked before
// it is acted on, so no input reads or writes outside the buffers: a stream
// the encoder cannot have made is reported as a bad block.
//
// Two loops share the work. The fast loop runs while at least kInputMargin
// (65) coded bytes and kOutputMargin (64) bytes of room are left, so there a
// token's header bytes are known to be present and every fixed-size move
// below stays inside both buffers:
// - a literal batch is moved with two 16-byte moves, and 32 bytes more when
//   it holds more than 32; a run is one 16-byte fill, and 48 bytes more when
//   longer than 16. What lands past the token is overwritten by the next
//   ones or lies in room the block never uses;
// - a copy from 8 or more bytes back of at most 8 bytes (all short forms and
//   the folded one) is one 8-byte move; a long copy of at most 32 bytes from
//   16 or more back is two 16-byte moves; other copies go in 16- or 8-byte
//   pieces when there is room for the excess, byte by byte otherwise. A
//   piece never reads a byte the copy has not produced yet, so overlapping
//   copies repeat their bytes as the format says;
// - every copy is checked first: its source below the output position, its
//   length within what is left of the block.
// Near either end the checked loop takes over: it tests every count against
// what is left and moves exactly the bytes a token produces. Both loops
// reject the same streams: a token cut off by the end of the input, a copy
// from bytes not yet produced, and more than kMaxBlockSize bytes of output.
// A branch per kind of token is cheaper here than branch-free selection: the
// next token's position then does not wait for the current one's length.
#include "archive/codec.h"

#include <cstddef>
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

// Fixed-size moves of the fast loop.
constexpr int kWideMove = 64;  // more than the largest literal batch or run (63)
constexpr int kPiece = 16;
// The tag and the 64 bytes that a long literal batch's moves read.
constexpr int kInputMargin = 1 + kWideMove;
// The most that one token writes in the fast loop without a check of room.
constexpr int kOutputMargin = kWideMove;

inline void Move16(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 16); }
inline void Move8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

// Copies length bytes to op from src = op - distance, byte k from src + k
// after byte k - 1 was written, as the format says. The caller guarantees
// src < op and room for length + kPiece bytes at op: pieces may write up to
// kPiece - 1 bytes past the copy, which later tokens overwrite.
inline void CopyWithRoom(uint8_t* op, const uint8_t* src, int length) {
  const ptrdiff_t distance = op - src;
  uint8_t* const end = op + length;
  if (distance >= kPiece) {
    do {
      Move16(op, src);
      op += kPiece;
      src += kPiece;
    } while (op < end);
  } else if (distance >= 8) {
    do {
      Move8(op, src);
      op += 8;
      src += 8;
    } while (op < end);
  } else if (distance == 1) {
    std::memset(op, *src, static_cast<size_t>(length));
  } else {
    // Short periods: every byte repeats the one distance bytes back.
    for (int k = 0; k < length; ++k) op[k] = src[k];
  }
}

// Expands the m coded bytes of in into out (kMaxBlockSize bytes). Returns the
// count produced, or kExpandBadBlock for a token cut off by the end of the
// input, a copy from bytes not yet produced, more than kMaxBlockSize bytes,
// a length outside 1..kMaxCompressedSize, or a stream that produces nothing
// (the encoder never codes an empty block).
int ExpandTokens(const uint8_t* in, int m, uint8_t* out) {
  if (m <= 0 || m > kMaxCompressedSize) return kExpandBadBlock;
  int i = 0;
  int o = 0;

  // Fast loop: at the top of every round at least kInputMargin coded bytes
  // and kOutputMargin bytes of room are left.
  {
    const uint8_t* ip = in;
    uint8_t* op = out;
    // A stream shorter than the margin goes to the checked loop at once.
    const uint8_t* const ipLimit = in + (m >= kInputMargin ? m - kInputMargin : 0);
    const uint8_t* const opLimit = out + kMaxBlockSize - kOutputMargin;
    while (m >= kInputMargin && ip <= ipLimit && op <= opLimit) {
      const unsigned tag = ip[0];
      if (tag < kRunFlag) {  // literal batch, 0..63 bytes
        Move16(op, ip + 1);
        Move16(op + kPiece, ip + 1 + kPiece);
        if (tag > 2 * kPiece) std::memcpy(op + 2 * kPiece, ip + 1 + 2 * kPiece, kWideMove - 2 * kPiece);
        op += tag;
        ip += 1 + tag;
        continue;
      }
      if (tag < kCopyFlag) {  // run
        const unsigned count = tag & kCountMask;
        std::memset(op, ip[1], kPiece);
        if (count > kPiece) std::memset(op + kPiece, ip[1], kWideMove - kPiece);
        op += count;
        ip += 2;
        continue;
      }
      const uint8_t* const from = out + (((tag & 0x0F) << 8) | ip[1]);
      const unsigned form = (tag >> 4) & 7;
      if (form != kLongCopy) {
        unsigned length;
        if (form == kFoldedForm) {
          *op++ = ip[2];
          length = kFoldedCopyLength;
          ip += 3;
        } else {
          length = form + 2;
          ip += 2;
        }
        // Byte j comes from from + j while op + j bytes exist: from < op
        // covers the whole copy, overlapping ones included.
        if (from >= op) return kExpandBadBlock;
        if (op - from >= 8) {
          Move8(op, from);
        } else {
          for (unsigned j = 0; j < length; ++j) op[j] = from[j];
        }
        op += length;
        continue;
      }
      unsigned length = ip[2];
      if (length & kTwoByteLengthFlag) {
        length = ((length & 0x7F) << 8) | ip[3];
        ip += 4;
      } else {
        ip += 3;
      }
      if (length == 0) continue;
      if (from >= op || length > static_cast<unsigned>(out + kMaxBlockSize - op)) return kExpandBadBlock;
      if (op - from >= kPiece && length <= 2 * kPiece) {
        Move16(op, from);
        Move16(op + kPiece, from + kPiece);
      } else if (length <= static_cast<unsigned>(out + kMaxBlockSize - kPiece - op)) {
        CopyWithRoom(op, from, static_cast<int>(length));
      } else {
        for (unsigned j = 0; j < length; ++j) op[j] = from[j];
      }
      op += length;
    }
    i = static_cast<int>(ip - in);
    o = static_cast<int>(op - out);
  }

  // Checked loop: the last tokens, each tested against what is left.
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
