// The block decoder (token format: docs/FORMATS.md, "Block tokens"). Every
// token is checked before it is acted on, so no input reads or writes outside
// the buffers: a stream the encoder cannot have made is a bad block. A fast
// loop runs while kInputMargin coded bytes and kOutputMargin bytes of room
// are left, a checked loop near either end; both reject the same streams
// (docs/PERFORMANCE.md, "The decoder").
#include "codec/codec.h"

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

// A copy from fewer than 8 bytes back repeats the distance bytes before op.
// They are made into the first 16 bytes of the repeat, as two 8-byte words
// of that period (the bytes masked, then multiplied by a 1 every distance
// bytes, which cannot carry; the second word starts at the period's phase
// 8 mod distance), and the pair is stored every step bytes, step being the
// largest multiple of the distance up to 16: every store then starts at the
// same point of the period. The caller guarantees 0 < distance < 8, that
// the 8 bytes from src lie inside the output buffer (those from op on are
// read but not used) and room for length + 15 bytes at op.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline void CopyShortPeriod(uint8_t* op, const uint8_t* src, int /*distance*/, int length) {
  for (int k = 0; k < length; ++k) op[k] = src[k];
}
inline void CopyShortPeriodUpTo8(uint8_t* op, const uint8_t* src, int distance, int length) {
  CopyShortPeriod(op, src, distance, length);
}
#else
constexpr uint64_t kOnePerPeriod[8] = {0,
                                       0x0101010101010101,
                                       0x0001000100010001,
                                       0x0001000001000001,
                                       0x0000000100000001,
                                       0x0000010000000001,
                                       0x0001000000000001,
                                       0x0100000000000001};
// 8 mod distance: where in the period byte 8 of the repeat falls. With it
// the period's bytes from there on lie inside the first word, since
// phase + distance <= 8 for every distance below 8.
constexpr uint8_t kPhaseOfByte8[8] = {0, 0, 0, 2, 0, 3, 2, 1};
constexpr uint8_t kPeriodStep[8] = {16, 16, 16, 15, 16, 15, 12, 14};
constexpr uint8_t kShortPeriodStep[8] = {8, 8, 8, 6, 8, 5, 6, 7};

inline uint64_t PeriodWord(const uint8_t* src, uint64_t periodMask, int distance) {
  uint64_t word;
  std::memcpy(&word, src, sizeof word);
  return (word & periodMask) * kOnePerPeriod[distance];
}

// The copies of the short forms (at most 8 bytes): one word, stored once
// or twice. Room for 15 bytes at op.
inline void CopyShortPeriodUpTo8(uint8_t* op, const uint8_t* src, int distance, int length) {
  const uint64_t low = PeriodWord(src, (uint64_t{1} << (8 * distance)) - 1, distance);
  const int step = kShortPeriodStep[distance];
  std::memcpy(op, &low, sizeof low);
  if (length > step) std::memcpy(op + step, &low, sizeof low);
}

inline void CopyShortPeriod(uint8_t* op, const uint8_t* src, int distance, int length) {
  const uint64_t periodMask = (uint64_t{1} << (8 * distance)) - 1;
  const uint64_t low = PeriodWord(src, periodMask, distance);
  const uint64_t high = ((low >> (8 * kPhaseOfByte8[distance])) & periodMask) * kOnePerPeriod[distance];
  const int step = kPeriodStep[distance];
  uint8_t* const end = op + length;
  // One 16-byte store where the target has one (two words, low first in
  // memory).
  struct {
    uint64_t first;
    uint64_t second;
  } const repeat = {low, high};
  static_assert(sizeof repeat == 16, "two words without padding");
  do {
    std::memcpy(op, &repeat, sizeof repeat);
    op += step;
  } while (op < end);
}
#endif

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
    CopyShortPeriod(op, src, static_cast<int>(distance), length);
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
        // op is at least kOutputMargin bytes before the buffer's end, so
        // the pieces of a short period have their room.
        if (op - from >= 8) {
          Move8(op, from);
        } else {
          CopyShortPeriodUpTo8(op, from, static_cast<int>(op - from), static_cast<int>(length));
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

int ExpandBlock(CodecState& state, int compressedLength) {
  return ExpandTokens(state.blockBuffer, compressedLength, state.outputBuffer);
}

int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out) { return ExpandTokens(in, m, out); }

}  // namespace vamor::codec
