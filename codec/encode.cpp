// The block encoder. What it writes and how it chooses is in docs/FORMATS.md
// ("Block tokens", "How the encoder chooses"); how it is made fast without
// changing a byte of that, in docs/PERFORMANCE.md ("How the codec is made
// fast"). The decoder is expand.cpp.
#include "codec/codec.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vamor::codec {
namespace {

// The loops that hold many values at once are functions of their own that
// the compiler keeps apart, so that each gets the registers to itself.
#if defined(__GNUC__)
#define VAMOR_CODEC_APART __attribute__((noinline))
#else
#define VAMOR_CODEC_APART
#endif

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
static_assert(kTableEntries == 256 + 1, "a list per byte value and the spare entry");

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
constexpr uint64_t kOneInLastPlace = uint64_t{1} << kLastShift;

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

using Table = uint64_t[kTableEntries];
// The entry that takes the records a copy drops.
constexpr unsigned kDropped = 256;

// ---- the next-byte filter --------------------------------------------------
// Beside every list, a word with the same five places holding the byte that
// follows each place's offset: place k holds B[p + 1] for the offset p in
// place k of the list. Every change to a list (an append, a move to the last
// place) is made to this word too, with the same masks and shifts, so the
// places stay paired. A match of two or more bytes at s needs B[p + 1] =
// B[s + 1], so when no place holds the next input byte the search can only
// find matches of one byte or none: a literal whose update is a plain append.
// A stand-in's place holds 0x100, which no byte equals: stand-ins never match.
constexpr uint64_t kNoNextByte = kEveryPlace * 0x100;
constexpr uint64_t kPlaceTopBits = kEveryPlace * 0x800;

// Whether a place of seen holds b. Every place is below 0x200 once b is
// XORed in, so subtracting one from each sets a place's top bit only where
// that place was 0 (a borrow into the next place happens only then too).
inline bool AnyPlaceHolds(uint64_t seen, unsigned b) {
  return (((seen ^ (kEveryPlace * b)) - kEveryPlace) & kPlaceTopBits) != 0;
}

// The lists of one block, both words of every value.
struct Lists {
  Table& offsets;
  Table& next;
};

// Empty lists for block: every place of the list of c holds a stand-in, an
// offset whose byte is not c (docs/PERFORMANCE.md, "The encoder").
void SetUpLists(const Lists& lists, const uint8_t* block, int n) {
  int other = 1;
  while (other < n && block[other] == block[0]) ++other;
  if (other == n) other = 0;  // all one value: no stand-in needed
  for (uint64_t& list : lists.offsets) list = 0;  // offset 0, byte block[0]
  for (uint64_t& seen : lists.next) seen = kNoNextByte;
  lists.offsets[block[0]] = kEveryPlace * static_cast<uint64_t>(other);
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

// Up to 7 bytes of every place at once (docs/PERFORMANCE.md); valid when limit > 7.
// Returns the key of the best: length * 8 + 4 - place, the length 0..7 (7
// meaning "7 or more") and the place the first one reaching it.
inline int SearchQuickly(const uint8_t* block, const uint8_t* at, uint64_t list) {
  const uint64_t here = Load64(at);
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
// last is s already in the last place (s << kLastShift).
inline uint64_t LiteralRecorded(uint64_t list, int key, uint64_t last) {
  const uint64_t keep = kLiteralMoves.keep[key];
  const uint64_t moved = (list >> kLiteralMoves.shift[key]) & kOffsetMask;
  const uint64_t l1 = list >> kOffsetBits;
  const uint64_t l2 = list >> (2 * kOffsetBits);
  return (((l1 ^ l2) & keep) ^ l2) | (moved << (3 * kOffsetBits)) | last;
}
inline void RecordLiteral(uint64_t& slot, uint64_t list, int key, int s) {
  slot = LiteralRecorded(list, key, static_cast<uint64_t>(s) << kLastShift);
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

// Records the offsets q in [s, end) that a copy covers, each unless B[q] =
// B[q + 1], with B[q + 1] beside it in the next-byte word when those words
// are kept. Whether a byte equals the next one follows no pattern a
// predictor could learn, so with both words there is no branch: an offset
// that is not recorded goes to the spare entry, which nothing reads. For
// the list alone a branch measured faster than that.
template <bool kWithNextBytes>
inline void RecordCopy(const Lists& lists, const uint8_t* block, int s, int end) {
  unsigned value = block[s];
  if (!kWithNextBytes) {
    for (int q = s; q < end; ++q) {
      const unsigned next = block[q + 1];
      if (value != next) lists.offsets[value] = Appended(lists.offsets[value], q);
      value = next;
    }
    return;
  }
  for (int q = s; q < end; ++q) {
    const unsigned next = block[q + 1];
    const unsigned dropped = 0u - static_cast<unsigned>(value == next);  // all ones when equal
    const unsigned entry = (value & ~dropped) | (kDropped & dropped);
    uint64_t& slot = lists.offsets[entry];
    uint64_t& seenSlot = lists.next[entry];
    slot = Appended(slot, q);
    seenSlot = Appended(seenSlot, static_cast<int>(next));
    value = next;
  }
}

// A copy of length from offset at s, with first..s pending: the literals go
// out first unless the copy is folded with the one pending literal. Then the
// offsets the copy covers are recorded.
//
// Whether literals are pending and whether the copy is folded follow the
// data, not a pattern: the batch is always stored and the pointer moves past
// it only when it goes out on its own, and the copy's form is put together
// from selects (four bytes stored, the pointer moved by the form's size).
template <bool kWithNextBytes>
inline uint8_t* EmitCopy(const Lists& lists, uint8_t* out, const uint8_t* block, int first, int s, int length,
                         int offset) {
  const int pending = s - first;
  const bool folded = pending == 1 && length == kMinCopy;
  out[0] = static_cast<uint8_t>(pending);
  std::memcpy(out + 1, block + first, kLiteralCopySize);
  out += pending > 0 && !folded ? 1 + pending : 0;
  const int high = offset >> 8;
  const bool isShort = length <= kMaxShortCopy;
  const bool twoByteLength = length > kMaxOneByteLength;
  const int plainTag = isShort ? kCopyTag | ((length - 2) << 4) | high : kLongCopyTag | high;
  const int plainThird = twoByteLength ? kTwoByteLengthFlag | (length >> 8) : length;
  const int plainSize = isShort ? 2 : twoByteLength ? 4 : 3;
  out[0] = static_cast<uint8_t>(folded ? kCopyTag | high : plainTag);
  out[1] = static_cast<uint8_t>(offset & 0xFF);
  out[2] = static_cast<uint8_t>(folded ? block[first] : plainThird);
  out[3] = static_cast<uint8_t>(length & 0xFF);
  RecordCopy<kWithNextBytes>(lists, block, s, s + length);
  return out + (folded ? 3 : plainSize);
}

// Records the plain literals from s on, those at which neither a run nor a
// match of two starts: each is one append to its list and its next-byte
// word. Stops at stop or at the first offset that is not one; returns it.
// A loop of its own, so that the little it needs stays in registers.
VAMOR_CODEC_APART int RecordPlainLiterals(const Lists lists, const uint8_t* block, int s, int stop) {
  const uint8_t* p = block + s;
  const uint8_t* const end = block + stop;
  uint64_t last = static_cast<uint64_t>(s) << kLastShift;  // s in the last place
  unsigned value = *p;
  while (p < end) {
    const unsigned next = p[1];
    if (value == next) break;
    const uint64_t seen = lists.next[value];
    if (AnyPlaceHolds(seen, next)) break;
    lists.offsets[value] = (lists.offsets[value] >> kOffsetBits) | last;
    lists.next[value] = Appended(seen, static_cast<int>(next));
    value = next;
    ++p;
    last += kOneInLastPlace;
  }
  return static_cast<int>(p - block);
}

// Records the literals from s on with the lists alone: positions at which
// neither two equal bytes nor a copy start, each with its search's update.
// Stops at stop (s < stop <= n - 8) or where two equal bytes or a copy start
// and returns that position, found then being -1 for two equal bytes (a run
// perhaps) or the copy's search key. A loop of its own, on a pointer and the
// offset already shifted to the last place, so that it fits in registers.
inline int RecordLiterals(uint64_t* table, const uint8_t* block, int s, int stop, int& found) {
  const uint8_t* p = block + s;
  const uint8_t* const end = block + stop;
  uint64_t last = static_cast<uint64_t>(s) << kLastShift;
  do {
    const unsigned value = p[0];
    if (value == p[1]) {
      found = -1;
      break;
    }
    const uint64_t list = table[value];
    const int key = SearchQuickly(block, p, list);
    if (LengthOfKey(key) >= kMinCopy) {
      found = key;
      break;
    }
    table[value] = LiteralRecorded(list, key, last);
    last += kOneInLastPlace;
  } while (++p != end);
  return static_cast<int>(p - block);
}

// The next-byte words pay where most positions are plain literals; where
// many are not (text, ledgers, code), keeping them costs more than the
// searches they spare. So the main loop starts with them and, once
// kTrialPositions positions have been searched or passed over, drops them
// for the rest of the block as soon as more than one of those positions in
// kSearchShare needed a search.
constexpr int kTrialPositions = 256;
constexpr int kSearchShare = 8;

// Where the coding of a block stands between its loops: the coded bytes up
// to out, the position s, the pending literals block[first .. s).
struct Progress {
  uint8_t* out;
  int s;
  int first;
};

// The first loop: the lists and their next-byte words, for as long as the
// words spare searches (kTrialPositions, kSearchShare).
VAMOR_CODEC_APART void CodeWithNextBytes(const Lists lists, const uint8_t* block, int n, Progress& at) {
  Table& table = lists.offsets;
  Table& nextTable = lists.next;
  const int mainEnd = n - 1 - kQuickMatch;
  uint8_t* out = at.out;
  int s = at.s;
  int first = at.first;
  int searched = 0;     // positions of the first loop that were searched
  int passedOver = 0;   // and those recorded without a search
  while (s < mainEnd) {
    const int tried = searched + passedOver;
    if (tried >= kTrialPositions && searched * kSearchShare > tried) break;
    const int stop = std::min(first + kMaxLiteralBatch, mainEnd);
    const int from = s;
    s = RecordPlainLiterals(lists, block, s, stop);
    passedOver += s - from;
    if (s == stop) {
      if (s - first == kMaxLiteralBatch) {
        out = PutLiterals(out, block, first, kMaxLiteralBatch);
        first = s;
      }
      continue;
    }
    const unsigned value = block[s];
    const unsigned next = block[s + 1];
    if (value == next) {
      const int run = CountRun(block, n, s);
      if (run >= kMinCopy) {
        if (s > first) out = PutLiterals(out, block, first, s - first);
        out = PutRun(out, static_cast<uint8_t>(value), run);
        s += run;
        first = s;
        continue;
      }
    }
    uint64_t& slot = table[value];
    uint64_t& seenSlot = nextTable[value];
    const uint64_t list = slot;
    const uint64_t seen = seenSlot;
    if (!AnyPlaceHolds(seen, next)) {
      // No match of two (after a run of 2): s is recorded and nothing moves.
      ++passedOver;
      slot = Appended(list, s);
      seenSlot = Appended(seen, static_cast<int>(next));
    } else {
      ++searched;
      const int key = SearchQuickly(block, block + s, list);
      int best = LengthOfKey(key);
      if (best >= kMinCopy) {
        int chosen = PlaceOfKey(key);
        if (best >= kQuickMatch) chosen = SearchLong(block, s, n - 1 - s, list, chosen, best);
        slot = MoveToLast(list, chosen);
        seenSlot = MoveToLast(seen, chosen);
        out = EmitCopy<true>(lists, out, block, first, s, best, OffsetAt(list, chosen));
        s += best;
        first = s;
        continue;
      }
      RecordLiteral(slot, list, key, s);
      RecordLiteral(seenSlot, seen, key, static_cast<int>(next));
    }
    ++s;
    if (s - first == kMaxLiteralBatch) {
      out = PutLiterals(out, block, first, kMaxLiteralBatch);
      first = s;
    }
  }

  at = Progress{out, s, first};
}

// The second loop: the lists alone, up to the last 8 positions.
VAMOR_CODEC_APART void CodeWithLists(const Lists lists, const uint8_t* block, int n, Progress& at) {
  Table& table = lists.offsets;
  const int mainEnd = n - 1 - kQuickMatch;
  uint8_t* out = at.out;
  int s = at.s;
  int first = at.first;
  while (s < mainEnd) {
    const int stop = std::min(first + kMaxLiteralBatch, mainEnd);
    int key = 0;
    s = RecordLiterals(table, block, s, stop, key);
    if (s == stop) {
      if (s - first == kMaxLiteralBatch) {
        out = PutLiterals(out, block, first, kMaxLiteralBatch);
        first = s;
      }
      continue;
    }
    if (key < 0) {
      // Two equal bytes: a run, or else the search as for any other literal.
      const int run = CountRun(block, n, s);
      if (run >= kMinCopy) {
        if (s > first) out = PutLiterals(out, block, first, s - first);
        out = PutRun(out, block[s], run);
        s += run;
        first = s;
        continue;
      }
      uint64_t& slot = table[block[s]];
      key = SearchQuickly(block, block + s, slot);
      if (LengthOfKey(key) < kMinCopy) {
        RecordLiteral(slot, slot, key, s);
        ++s;
        if (s - first == kMaxLiteralBatch) {
          out = PutLiterals(out, block, first, kMaxLiteralBatch);
          first = s;
        }
        continue;
      }
    }
    uint64_t& slot = table[block[s]];
    const uint64_t list = slot;
    int best = LengthOfKey(key);
    int chosen = PlaceOfKey(key);
    if (best >= kQuickMatch) chosen = SearchLong(block, s, n - 1 - s, list, chosen, best);
    slot = MoveToLast(list, chosen);
    out = EmitCopy<false>(lists, out, block, first, s, best, OffsetAt(list, chosen));
    s += best;
    first = s;
  }

  at = Progress{out, s, first};
}

// The last positions, with the full search and every check.
VAMOR_CODEC_APART void CodeTail(const Lists lists, const uint8_t* block, int n, Progress& at) {
  Table& table = lists.offsets;
  uint8_t* out = at.out;
  int s = at.s;
  int first = at.first;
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
    uint64_t& slot = table[value];
    const uint64_t list = slot;
    int best;
    const int chosen = SearchInFull(block, s, n - 1 - s, list, best);
    if (best >= kMinCopy) {
      slot = MoveToLast(list, chosen);
      out = EmitCopy<false>(lists, out, block, first, s, best, OffsetAt(list, chosen));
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
  at = Progress{out, s, first};
}

// Codes state.blockBuffer[0..blockLength) into state.outputBuffer.
//
// The main loop runs while s < n - 8: there the block's end is at least 8
// bytes away, so the quick search is exact below 7 and s + 1 < n holds. It
// is two loops: the first keeps and consults the next-byte words, the
// second, where the first gives up, the lists alone. The tail loop takes the
// last 8 positions with the full search and every check; nothing after the
// first loop consults the next-byte words, so the others do not keep them.
void EncodeBlock(CodecState& state) {
  const Lists lists{state.positionTable, state.nextByteTable};
  const uint8_t* const block = state.blockBuffer;
  const int n = state.blockLength;
  SetUpLists(lists, block, n);
  Progress at{state.outputBuffer, 0, 0};
  CodeWithNextBytes(lists, block, n, at);
  CodeWithLists(lists, block, n, at);
  CodeTail(lists, block, n, at);
  uint8_t* out = at.out;
  const int s = at.s;
  const int first = at.first;
  if (s > first) out = PutLiterals(out, block, first, s - first);
  state.compressedLength = static_cast<int32_t>(out - state.outputBuffer);
}

bool IsValidBlockLength(int n) { return n >= 1 && n <= kMaxBlockSize; }

}  // namespace

// The encoder sets its lists up from the block itself (SetUpLists), so every
// block is coded from empty lists; this empties both tables all the same, as
// the writer's steps have it before every block.
void ClearPositionTable(CodecState& state) {
  std::memset(state.positionTable, 0, sizeof state.positionTable);
  std::memset(state.nextByteTable, 0, sizeof state.nextByteTable);
}

int CompressBlock(CodecState& state) {
  state.compressedLength = 0;
  if (!IsValidBlockLength(state.blockLength)) return -1;
  EncodeBlock(state);
  return state.compressedLength;
}

int CompressToBuffer(CodecState& state, const uint8_t* in, int n, uint8_t* out) {
  if (!IsValidBlockLength(n)) return -1;
  ClearPositionTable(state);
  std::memcpy(state.blockBuffer, in, static_cast<size_t>(n));
  state.blockLength = n;
  const int length = CompressBlock(state);
  std::memcpy(out, state.outputBuffer, static_cast<size_t>(length));
  return length;
}

}  // namespace vamor::codec
