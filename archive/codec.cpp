// The block codec's storage and its encoder; the decoder is in codec_expand.cpp.
//
// Block format
// ============
// A coded block is a plain sequence of tokens: no header, no terminator, no
// checksum. Its length is the Length of the BlockRecord that carries it. It
// expands to 1..4096 bytes. The first byte of a token, the tag, selects its
// kind. Copies name an absolute offset P (0..4095) inside the block, not a
// distance: the low four bits of the tag are P's high four bits and the byte
// after the tag is its low eight bits.
//
//   tag        bytes after the tag        produces
//   00nnnnnn   n literal bytes            those n bytes          (n = 1..63)
//   00000000   -                          nothing                (never written)
//   01nnnnnn   value v                    n copies of v          (n = 3..63 written)
//   01000000   one ignored byte           nothing                (never written)
//   1000pppp   P low, literal x           x, then 3 bytes from P (the folded form)
//   1fffpppp   P low                      f + 2 bytes from P     (f = 1..6: 3..8)
//   1111pppp   P low, m < 0x80            m bytes from P         (9..127 written)
//   1111pppp   P low, h >= 0x80, l        (h & 0x7F) * 256 + l bytes from P
//                                                                (128..4094 written)
//
// A copy takes its bytes one at a time in ascending order from the bytes of
// this block already produced, byte k from P + k, so it may overlap the bytes
// it is producing and then repeats them. No copy is shorter than 3 bytes and
// neither a copy nor a run ever covers the block's last byte, so every block
// ends in a literal batch. The worst case, a block with no run of three and no
// repeated three bytes, codes 4096 bytes as 65 batches of 63 and one of 1:
// 4162 bytes.
//
// Encoder
// =======
// Candidate offsets come from a position table holding, for every byte value,
// the last five offsets recorded or chosen for it, least recently used first.
// At every offset the encoder tries, in this order: a run of three or more
// equal bytes; the longest copy of three or more from the table; otherwise the
// byte joins the pending literals, which go out in batches of up to 63. A copy
// of exactly 3 right after exactly one pending literal carries that literal in
// the folded form. Nothing carries over from one block to the next.
#include "archive/codec.h"

#include <cstring>

namespace vamor::codec {

uint8_t g_blockBuffer[kBlockBufferSize];
int32_t g_blockLength = 0;
uint8_t g_outputBuffer[kOutputBufferSize];
int32_t g_compressedLength = 0;

namespace {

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

}  // namespace

void ClearPositionTable() { std::memset(g_positionTable, 0, sizeof g_positionTable); }

int CompressBlock(FILE* volumeFile, VolumeWriteState& state) {
  int result = -1;
  if (IsValidBlockLength(g_blockLength)) {
    EncodeBlock();
    result = WriteBlockRecord(volumeFile, g_outputBuffer, g_compressedLength, state);
  }
  g_compressedLength = 0;
  return result;
}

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

}  // namespace vamor::codec
