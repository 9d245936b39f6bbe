// The reference block codec: archive/codec.cpp and archive/codec_expand.cpp as
// first written, the straightforward reading of the algorithm, with storage of
// its own so that it can run beside the fast codec. The token format is
// documented in archive/codec.cpp.
#include "bench/reference_codec.h"

#include <cstring>

namespace vamor::reference {

namespace {

uint8_t g_blockBuffer[kMaxCompressedSize];
int32_t g_blockLength = 0;
uint8_t g_outputBuffer[8192];
int32_t g_compressedLength = 0;

// ---- encoder ----------------------------------------------------------

constexpr int kPositionsPerValue = 5;
constexpr int kMaxLiteralBatch = 63;
constexpr int kMaxRun = 63;
constexpr int kMinCopy = 3;
constexpr int kMaxShortCopy = 8;
constexpr int kMaxOneByteLength = 127;

constexpr uint8_t kRunTag = 0x40;
constexpr uint8_t kCopyTag = 0x80;
constexpr uint8_t kLongCopyTag = 0xF0;
constexpr uint8_t kTwoByteLengthFlag = 0x80;

// The offsets at which one byte value stands, least recently used first.
struct PositionList {
  int32_t count;
  int32_t offsets[kPositionsPerValue];
};

PositionList g_positionTable[256];

struct Match {
  int length;
  int offset;
};

// Length of the run of bytes equal to B[s] from s on, at most 63 and never
// reaching the block's last byte.
int CountRun(int s) {
  const uint8_t* block = g_blockBuffer;
  int limit = g_blockLength - 1 - s;
  if (limit > kMaxRun) limit = kMaxRun;
  int length = 0;
  while (length < limit && block[s + length] == block[s]) ++length;
  return length;
}

// Number of leading bytes on which the block agrees at s and at p (p < s),
// never reaching the block's last byte. May run past s: an overlapping copy.
int MatchLength(int s, int p) {
  const uint8_t* block = g_blockBuffer;
  if (block[p] != block[s]) return 0;
  const int limit = g_blockLength - 1 - s;
  int length = 0;
  while (length < limit && block[s + length] == block[p + length]) ++length;
  return length;
}

// Searches the list of B[s] for the longest match of two or more bytes; ties
// go to the least recently used offset. The chosen offset moves to the last
// place, even when the match is too short to be coded as a copy.
Match FindLongestMatch(int s) {
  const uint8_t* block = g_blockBuffer;
  PositionList& list = g_positionTable[block[s]];
  int best = 0;
  int chosen = -1;
  for (int k = 0; k < list.count; ++k) {
    const int p = list.offsets[k];
    if (block[p + best] != block[s + best]) continue;  // cannot beat best
    const int length = MatchLength(s, p);
    if (length > best && length >= 2) {
      best = length;
      chosen = k;
    }
  }
  if (chosen < 0) return {0, 0};
  const int32_t offset = list.offsets[chosen];
  for (int k = chosen; k + 1 < list.count; ++k) list.offsets[k] = list.offsets[k + 1];
  list.offsets[list.count - 1] = offset;
  return {best, offset};
}

// Records q in the list of c, dropping the least recently used offset of a
// full list.
void AddPosition(uint8_t c, int q) {
  PositionList& list = g_positionTable[c];
  if (list.count == kPositionsPerValue) {
    for (int k = 0; k + 1 < kPositionsPerValue; ++k) list.offsets[k] = list.offsets[k + 1];
    list.offsets[kPositionsPerValue - 1] = q;
  } else {
    list.offsets[list.count++] = q;
  }
}

void PutByte(uint8_t b) { g_outputBuffer[g_compressedLength++] = b; }

void PutLiterals(int first, int count) {
  if (count == 0) return;
  PutByte(static_cast<uint8_t>(count));
  for (int k = 0; k < count; ++k) PutByte(g_blockBuffer[first + k]);
}

void PutRun(uint8_t value, int count) {
  PutByte(static_cast<uint8_t>(kRunTag + count));
  PutByte(value);
}

// folded: a copy of 3 that carries the one pending literal.
void PutCopy(int length, int offset, bool folded, uint8_t pendingLiteral) {
  const auto high = static_cast<uint8_t>(offset >> 8);
  const auto low = static_cast<uint8_t>(offset & 0xFF);
  if (folded) {
    PutByte(kCopyTag | high);
    PutByte(low);
    PutByte(pendingLiteral);
  } else if (length <= kMaxShortCopy) {
    PutByte(static_cast<uint8_t>(kCopyTag | ((length - 2) << 4) | high));
    PutByte(low);
  } else if (length <= kMaxOneByteLength) {
    PutByte(kLongCopyTag | high);
    PutByte(low);
    PutByte(static_cast<uint8_t>(length));
  } else {
    PutByte(kLongCopyTag | high);
    PutByte(low);
    PutByte(static_cast<uint8_t>(kTwoByteLengthFlag | (length >> 8)));
    PutByte(static_cast<uint8_t>(length & 0xFF));
  }
}

// Codes g_blockBuffer[0..g_blockLength) into g_outputBuffer from position 0;
// the position table must be empty on entry.
void EncodeBlock() {
  const uint8_t* block = g_blockBuffer;
  const int n = g_blockLength;
  g_compressedLength = 0;
  int s = 0;
  int pending = 0;  // literals block[s - pending .. s) not yet written
  while (s < n) {
    if (s + 1 < n && block[s] == block[s + 1]) {
      const int run = CountRun(s);
      if (run >= kMinCopy) {
        PutLiterals(s - pending, pending);
        pending = 0;
        PutRun(block[s], run);
        s += run;
        continue;
      }
    }

    Match match{0, 0};
    if (g_positionTable[block[s]].count > 0) match = FindLongestMatch(s);

    if (match.length >= kMinCopy) {
      if (pending == 1 && match.length == kMinCopy) {
        PutCopy(kMinCopy, match.offset, true, block[s - 1]);
      } else {
        PutLiterals(s - pending, pending);
        PutCopy(match.length, match.offset, false, 0);
      }
      pending = 0;
      for (int q = s; q < s + match.length; ++q) {
        if (block[q] != block[q + 1]) AddPosition(block[q], q);
      }
      s += match.length;
    } else {
      AddPosition(block[s], s);
      ++pending;
      ++s;
      if (pending == kMaxLiteralBatch) {
        PutLiterals(s - pending, pending);
        pending = 0;
      }
    }
  }
  PutLiterals(s - pending, pending);
}

bool IsValidBlockLength(int n) { return n >= 1 && n <= kMaxBlockSize; }

void ClearPositionTable() { std::memset(g_positionTable, 0, sizeof g_positionTable); }

// ---- decoder ----------------------------------------------------------

constexpr uint8_t kCopyFlag = 0x80;
constexpr uint8_t kRunFlag = 0x40;
constexpr uint8_t kCountMask = 0x3F;
constexpr int kFoldedForm = 0;
constexpr int kLongCopy = 7;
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

int CompressToBuffer(const uint8_t* in, int n, uint8_t* out) {
  if (!IsValidBlockLength(n)) return -1;
  ClearPositionTable();
  std::memcpy(g_blockBuffer, in, static_cast<size_t>(n));
  g_blockLength = n;
  EncodeBlock();
  const int length = g_compressedLength;
  std::memcpy(out, g_outputBuffer, static_cast<size_t>(length));
  g_compressedLength = 0;
  return length;
}

int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out) { return ExpandTokens(in, m, out); }

}  // namespace vamor::reference
