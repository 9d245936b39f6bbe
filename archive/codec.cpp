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
// At every offset s the encoder tries, in this order:
//   1. a run: B[s] = B[s + 1] and three or more equal bytes from s (at most 63,
//      never the block's last byte); the run's offsets are not recorded;
//   2. the longest copy from the list of B[s]: every offset is tried in list
//      order, the first one giving the greatest length wins, provided that
//      length is at least 2; the winner moves to the list's last place, even
//      when its length is only 2. A copy never reaches the block's last byte
//      and may run on into the bytes it produces (an overlapping copy);
//   3. a copy of three or more is written, folded with the one pending
//      literal when it is exactly 3 long and exactly one literal is pending;
//      each offset q it covers is then recorded unless B[q] = B[q + 1];
//   4. otherwise s is recorded and B[s] joins the pending literals, which go
//      out in batches of up to 63.
// Recording offset q in the list of c appends q, or, in a full list, drops
// the first offset and appends q. Nothing carries over from one block to the
// next.
//
// How it is made fast without changing a byte of the output:
// - Each list is one 64-bit word of five 12-bit places, place 0 (low bits) the
//   least recently used, place 4 the most recent. A list is always full: at
//   the start of a block every place of the list of c holds a stand-in, an
//   offset whose byte is not c. A stand-in can never match (a match starts
//   with the byte c itself), and it drops out of the low end as real offsets
//   come in, exactly as an empty place would be filled. So recording q is one
//   shift, (list >> 12) | q << 48, moving place k to the last place is a few
//   masks, no count is kept, and the table is 2 KB. The only block without a
//   stand-in for the value of its first byte is one in which every byte is
//   that value; such a block is all runs up to its last one or two bytes,
//   where no copy fits, so its lists are never searched to any effect.
// - All five places are measured at once, without branches, up to 7 bytes
//   each: one 8-byte load and XOR per place, the first differing byte from
//   the lowest set bit, byte 7 forced to differ. The key length * 8 +
//   (4 - place) has its maximum at the longest match and, among equal
//   lengths, at the first place. Only when the best reaches 7 are the places
//   whose first 7 bytes agree measured in full, a word at a time, each passed
//   over after one comparison at the best length so far when it cannot do
//   better. In the last 8 positions of a block, where the block's end cuts
//   lengths short, every search is the full one, with every check.
// - A literal's two changes to its list, the move of a match of 2 and the
//   recording of s, are one store computed from the search key through a
//   64-entry table, without a branch: whether the best match was 2 long
//   follows no pattern a branch predictor could learn, and a missed branch
//   there costs more than the whole update.
// - Runs are measured a word at a time too.
// - Tokens are written through a local pointer; a literal batch goes out with
//   one fixed 64-byte copy into the 8192-byte output buffer, whose room
//   beyond the largest coded block (4162 bytes) absorbs the excess.
// - The block buffer holds 4162 bytes, so 8-byte loads from any offset below
//   4096 stay inside it; bytes read past the block's end are never used,
//   since every length is cut to the block's limits.
#include "archive/codec.h"

#include <cstddef>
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

// ---- words -----------------------------------------------------------------
// Comparisons go 8 bytes at a time. Loads go through memcpy: no alignment is
// assumed, and 32-bit targets get two loads.
constexpr int kWordSize = 8;
static_assert(kBlockBufferSize >= kMaxBlockSize + kWordSize, "block buffer too small for word loads");
// A literal batch is stored with one fixed 64-byte copy.
constexpr int kLiteralCopySize = 64;
static_assert(kOutputBufferSize >= kMaxCompressedSize + kLiteralCopySize, "output buffer too small");
static_assert(kBlockBufferSize >= kMaxBlockSize - 1 + kLiteralCopySize, "block buffer too small for batches");

inline uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Number of equal leading bytes of two words whose XOR is x (x != 0): the
// first byte in memory is the low byte on a little-endian machine.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline int FirstDifferingBit(uint64_t x) { return __builtin_clzll(x); }
constexpr uint64_t kByte7Bit = 1;
constexpr uint64_t kFirst7 = 0xFFFFFFFFFFFFFF00;  // bytes 0..6
#else
inline int FirstDifferingBit(uint64_t x) { return __builtin_ctzll(x); }
constexpr uint64_t kByte7Bit = uint64_t{1} << 63;
constexpr uint64_t kFirst7 = 0x00FFFFFFFFFFFFFF;  // bytes 0..6
#endif
inline int EqualLeadingBytes(uint64_t x) { return FirstDifferingBit(x) >> 3; }

// ---- the position table ----------------------------------------------------
// One word per byte value: place k in bits 12k .. 12k + 11, bits 60..63 zero.
constexpr int kOffsetBits = 12;
constexpr uint64_t kOffsetMask = 0xFFF;
constexpr int kLastPlace = kPositionsPerValue - 1;
constexpr int kLastShift = kOffsetBits * kLastPlace;
constexpr uint64_t kEveryPlace = 0x001001001001001;  // 1 in every place

uint64_t g_positionTable[256];

// The bits of the places below place k.
constexpr uint64_t kPlacesBelow[kPositionsPerValue] = {0, 0xFFF, 0xFFFFFF, 0xFFFFFFFFF, 0xFFFFFFFFFFFF};

inline int OffsetAt(uint64_t list, int k) { return static_cast<int>((list >> (kOffsetBits * k)) & kOffsetMask); }

// The list with place k taken out, the places above it moved down one and
// its offset put in the last place. k = 4 leaves the list as it is.
inline uint64_t MoveToLast(uint64_t list, int k) {
  const uint64_t below = list & kPlacesBelow[k];
  const uint64_t above = (list >> kOffsetBits) & ~kPlacesBelow[k];
  return below | above | (static_cast<uint64_t>(OffsetAt(list, k)) << kLastShift);
}

// The list with its least recently used place dropped and q appended.
inline uint64_t Appended(uint64_t list, int q) {
  return (list >> kOffsetBits) | (static_cast<uint64_t>(q) << kLastShift);
}

// Records q in the list of value.
inline void AddPosition(uint8_t value, int q) {
  uint64_t& slot = g_positionTable[value];
  slot = Appended(slot, q);
}

// Empty lists for block: every place of the list of c holds an offset whose
// byte is not c (see above).
void SetUpLists(const uint8_t* block, int n) {
  int other = 1;
  while (other < n && block[other] == block[0]) ++other;
  if (other == n) other = 0;  // all one value: no stand-in needed
  for (uint64_t& list : g_positionTable) list = 0;  // offset 0, byte block[0]
  g_positionTable[block[0]] = kEveryPlace * static_cast<uint64_t>(other);
}

// ---- the steps -------------------------------------------------------------

// Matches measured quickly are exact below this length.
constexpr int kQuickMatch = 7;

// Length of the run of bytes equal to B[s] from s on, at most 63 and never
// reaching the block's last byte.
inline int CountRun(const uint8_t* block, int n, int s) {
  int limit = n - 1 - s;
  if (limit > kMaxRun) limit = kMaxRun;
  const uint64_t pattern = 0x0101010101010101ULL * block[s];
  int length = 0;
  while (length < limit) {
    const uint64_t x = Load64(block + s + length) ^ pattern;
    if (x != 0) {
      length += EqualLeadingBytes(x);
      break;
    }
    length += kWordSize;
  }
  return length < limit ? length : limit;
}

// Number of leading bytes on which the block agrees at s and at p (p < s),
// never reaching the block's last byte; limit is N - 1 - s. May run past s:
// an overlapping copy.
inline int MatchLength(const uint8_t* block, int s, int p, int limit) {
  int length = 0;
  while (length < limit) {
    const uint64_t x = Load64(block + p + length) ^ Load64(block + s + length);
    if (x != 0) {
      length += EqualLeadingBytes(x);
      break;
    }
    length += kWordSize;
  }
  return length < limit ? length : limit;
}

// The full search of the list for the longest match of two or more bytes,
// ties to the first place; best starts at 1 so that "longer than best" means
// "longer than best and at least 2". Returns the place chosen, or -1 (best
// is then 1).
inline int SearchInFull(const uint8_t* block, int s, int limit, uint64_t list, int& best) {
  best = 1;
  int chosen = -1;
  for (int k = 0; k < kPositionsPerValue; ++k) {
    const int p = OffsetAt(list, k);
    if (block[p + best] != block[s + best]) continue;  // cannot beat best
    const int length = MatchLength(block, s, p, limit);
    if (length > best) {
      best = length;
      chosen = k;
    }
  }
  return chosen;
}

// The full search after the quick one found 7 or more bytes (limit > 7):
// only offsets whose first 7 bytes agree can be chosen; the others are
// passed over after one word comparison, and the rest measured from byte 8.
// best starts at 6, since a match of 7 is known to exist, and the search at
// place first, the first place that reached 7: no place before it did.
inline int SearchLong(const uint8_t* block, int s, int limit, uint64_t list, int first, int& best) {
  const uint64_t here = Load64(block + s);
  best = kQuickMatch - 1;
  int chosen = -1;
  for (int k = first; k < kPositionsPerValue; ++k) {
    const int p = OffsetAt(list, k);
    const uint64_t x = Load64(block + p) ^ here;
    if (x & kFirst7) continue;  // shorter than 7
    if (block[p + best] != block[s + best]) continue;  // cannot beat best
    int length = kQuickMatch;
    if (x == 0) {
      length = kWordSize;
      while (length < limit) {
        const uint64_t y = Load64(block + p + length) ^ Load64(block + s + length);
        if (y != 0) {
          length += EqualLeadingBytes(y);
          break;
        }
        length += kWordSize;
      }
    }
    if (length > limit) length = limit;
    if (length > best) {
      best = length;
      chosen = k;
    }
  }
  return chosen;
}

// Up to 7 bytes of every place at once (see above); valid when limit > 7.
// Returns the key of the best: length * 8 + 4 - place, the length 0..7 (7
// meaning "7 or more") and the place the first one reaching it.
inline int SearchQuickly(const uint8_t* block, int s, uint64_t list) {
  const uint64_t here = Load64(block + s);
  int key = 0;
#pragma GCC unroll 5
  for (int k = 0; k < kPositionsPerValue; ++k) {
    const uint64_t x = (Load64(block + OffsetAt(list, k)) ^ here) | kByte7Bit;
    const int candidate = (FirstDifferingBit(x) & ~7) | (kLastPlace - k);
    key = candidate > key ? candidate : key;
  }
  return key;
}
inline int LengthOfKey(int key) { return key >> 3; }
inline int PlaceOfKey(int key) { return kLastPlace - (key & 7); }

// The literal's update by search key: the place whose offset goes to the
// last place (the chosen one for a match of 2, otherwise place 4, which moves
// nothing), as the shift of its offset, and the mask of the places that stay
// below it once the first place has been dropped.
struct LiteralMoves {
  uint64_t keep[64];
  uint8_t shift[64];
};
constexpr LiteralMoves MakeLiteralMoves() {
  LiteralMoves t{};
  for (int key = 0; key < 64; ++key) {
    const int place = (key >> 3) == 2 && (key & 7) <= kLastPlace ? kLastPlace - (key & 7) : kLastPlace;
    t.shift[key] = static_cast<uint8_t>(kOffsetBits * place);
    t.keep[key] = ((uint64_t{1} << (kOffsetBits * place)) - 1) >> kOffsetBits;
  }
  return t;
}
constexpr LiteralMoves kLiteralMoves = MakeLiteralMoves();

// One literal at s whose search gave key: the offset chosen for a match of 2
// to the last place, then s recorded, in one store. The list after both is
// [a1 .. a(k-1), a(k+1) .. a4, ak, s] for a move of place k.
inline void RecordLiteral(uint64_t& slot, uint64_t list, int key, int s) {
  const uint64_t keep = kLiteralMoves.keep[key];
  const uint64_t moved = (list >> kLiteralMoves.shift[key]) & kOffsetMask;
  const uint64_t l1 = list >> kOffsetBits;
  const uint64_t l2 = list >> (2 * kOffsetBits);
  slot = (((l1 ^ l2) & keep) ^ l2) | (moved << (3 * kOffsetBits)) | (static_cast<uint64_t>(s) << kLastShift);
}

// ---- output ------------------------------------------------------------------
// Every token is written at out, which moves past it.

// count 1..63 bytes from B[first], stored with one fixed-size copy; the bytes
// beyond the batch are overwritten by the next token or lie past the end.
inline uint8_t* PutLiterals(uint8_t* out, const uint8_t* block, int first, int count) {
  out[0] = static_cast<uint8_t>(count);
  std::memcpy(out + 1, block + first, kLiteralCopySize);
  return out + 1 + count;
}

inline uint8_t* PutRun(uint8_t* out, uint8_t value, int count) {
  out[0] = static_cast<uint8_t>(kRunTag + count);
  out[1] = value;
  return out + 2;
}

// folded: a copy of 3 that carries the one pending literal. The three plain
// forms are put together without branches: four bytes are stored and the
// pointer moves by the form's size.
inline uint8_t* PutCopy(uint8_t* out, int length, int offset, bool folded, uint8_t pendingLiteral) {
  const auto high = static_cast<uint8_t>(offset >> 8);
  const auto low = static_cast<uint8_t>(offset & 0xFF);
  if (folded) {
    out[0] = kCopyTag | high;
    out[1] = low;
    out[2] = pendingLiteral;
    return out + 3;
  }
  const bool isShort = length <= kMaxShortCopy;
  const bool twoByteLength = length > kMaxOneByteLength;
  const int shortTag = kCopyTag | ((length - 2) << 4) | high;
  out[0] = static_cast<uint8_t>(isShort ? shortTag : kLongCopyTag | high);
  out[1] = low;
  out[2] = static_cast<uint8_t>(twoByteLength ? kTwoByteLengthFlag | (length >> 8) : length);
  out[3] = static_cast<uint8_t>(length & 0xFF);
  return out + (isShort ? 2 : twoByteLength ? 4 : 3);
}

// A copy of length from offset at s, with first..s pending: the literals go
// out first unless the copy is folded with the one pending literal. Then the
// offsets the copy covers are recorded, each unless the next byte is equal.
inline uint8_t* EmitCopy(uint8_t* out, const uint8_t* block, int first, int s, int length, int offset) {
  if (s - first == 1 && length == kMinCopy) {
    out = PutCopy(out, kMinCopy, offset, true, block[s - 1]);
  } else {
    if (s > first) out = PutLiterals(out, block, first, s - first);
    out = PutCopy(out, length, offset, false, 0);
  }
  const int end = s + length;
  unsigned value = block[s];
  for (int q = s; q < end; ++q) {
    const unsigned next = block[q + 1];
    if (value != next) AddPosition(static_cast<uint8_t>(value), q);
    value = next;
  }
  return out;
}

// Codes g_blockBuffer[0..g_blockLength) into g_outputBuffer.
//
// The main loop runs while s < n - 8: there the block's end is at least 8
// bytes away, so the quick search is exact below 7 and s + 1 < n holds. The
// tail loop takes the last 8 positions with the full search and every check.
void EncodeBlock() {
  const uint8_t* const block = g_blockBuffer;
  const int n = g_blockLength;
  SetUpLists(block, n);
  uint8_t* out = g_outputBuffer;
  int s = 0;
  int first = 0;  // the pending literals are block[first .. s)

  const int mainEnd = n - 1 - kQuickMatch;
  while (s < mainEnd) {
    const uint8_t value = block[s];
    if (value == block[s + 1]) {
      const int run = CountRun(block, n, s);
      if (run >= kMinCopy) {
        if (s > first) out = PutLiterals(out, block, first, s - first);
        out = PutRun(out, value, run);
        s += run;
        first = s;
        continue;
      }
    }
    uint64_t& slot = g_positionTable[value];
    const uint64_t list = slot;
    const int key = SearchQuickly(block, s, list);
    int best = LengthOfKey(key);
    if (best >= kMinCopy) {
      int chosen = PlaceOfKey(key);
      if (best >= kQuickMatch) chosen = SearchLong(block, s, n - 1 - s, list, chosen, best);
      slot = MoveToLast(list, chosen);
      out = EmitCopy(out, block, first, s, best, OffsetAt(list, chosen));
      s += best;
      first = s;
      continue;
    }
    RecordLiteral(slot, list, key, s);
    ++s;
    if (s - first == kMaxLiteralBatch) {
      out = PutLiterals(out, block, first, kMaxLiteralBatch);
      first = s;
    }
  }

  while (s < n) {
    const uint8_t value = block[s];
    if (s + 1 < n && value == block[s + 1]) {
      const int run = CountRun(block, n, s);
      if (run >= kMinCopy) {
        if (s > first) out = PutLiterals(out, block, first, s - first);
        out = PutRun(out, value, run);
        s += run;
        first = s;
        continue;
      }
    }
    uint64_t& slot = g_positionTable[value];
    const uint64_t list = slot;
    int best;
    const int chosen = SearchInFull(block, s, n - 1 - s, list, best);
    if (best >= kMinCopy) {
      slot = MoveToLast(list, chosen);
      out = EmitCopy(out, block, first, s, best, OffsetAt(list, chosen));
      s += best;
      first = s;
      continue;
    }
    // A literal: a match of 2 moves its offset to the last place, then s is
    // recorded.
    slot = Appended(best == 2 ? MoveToLast(list, chosen) : list, s);
    ++s;
    if (s - first == kMaxLiteralBatch) {
      out = PutLiterals(out, block, first, kMaxLiteralBatch);
      first = s;
    }
  }
  if (s > first) out = PutLiterals(out, block, first, s - first);
  g_compressedLength = static_cast<int32_t>(out - g_outputBuffer);
}

bool IsValidBlockLength(int n) { return n >= 1 && n <= kMaxBlockSize; }

}  // namespace

// The encoder sets its lists up from the block itself (SetUpLists), so every
// block is coded from empty lists; this empties the table all the same, as the
// writer's steps have it before every block.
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
