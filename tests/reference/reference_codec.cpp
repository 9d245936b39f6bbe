/*
 * Codes a block as literals, runs of one byte and copies from earlier offsets, and expands such a
 * stream again with a check on each token. The encoder makes one greedy pass over the block,
 * collecting literals until a run or copy interrupts them, and finds copies through short lists of
 * recent offsets, one per byte value. The order inside those lists decides which offset is chosen,
 * so it is part of the output. The buffer functions wrap the same two routines for callers with
 * plain pointers.
 */
#include "tests/reference/reference_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vamor::reference {
namespace {

using Block = std::vector<uint8_t>;

class Encoder {
 public:
  explicit Encoder(const Block& block) : b(block), n(static_cast<int>(block.size())) {}

  Block Run() {
    int s = 0;
    int pending = 0;
    while (s < n) {
      // A run of three or more equal bytes.
      if (s + 1 < n && b[s] == b[s + 1]) {
        // Runs are tried before copies, and their positions do not enter the lists. The block AAAA
        // gives 43 41 for three bytes and 01 41 for the last, in hex.
        const int run = RunAt(s);
        if (run >= 3) {
          Literals(s - pending, pending);
          pending = 0;
          out.push_back(static_cast<uint8_t>(0x40 + run));
          out.push_back(b[s]);
          s += run;
          continue;
        }
      }
      int length = 0;
      int from = 0;
      // Search moves the offset it picks to the recent end even when it matches only two bytes and
      // no copy follows, which affects later choices.
      if (!lists[b[s]].empty()) Search(s, &length, &from);
      if (length >= 3) {
        // A lone literal before a copy of three goes inside the copy token: 3 bytes instead of 2 +
        // 2.
        if (pending == 1 && length == 3) {
          out.push_back(static_cast<uint8_t>(0x80 | (from >> 8)));
          out.push_back(static_cast<uint8_t>(from & 0xFF));
          out.push_back(b[s - 1]);
        } else {
          Literals(s - pending, pending);
          Copy(length, from);
        }
        pending = 0;
        for (int q = s; q < s + length; ++q) {
          // Of equal neighbours only the last is remembered. Reading b[q + 1] stays inside the
          // block because a copy never covers the last byte.
          if (b[q] != b[q + 1]) Remember(q);
        }
        s += length;
      } else {
        Remember(s);
        ++pending;
        ++s;
        // The count has to fit in six bits, so a full group is written at once.
        if (pending == 63) {
          Literals(s - 63, 63);
          pending = 0;
        }
      }
    }
    Literals(s - pending, pending);
    return out;
  }

 private:
  // Never more than 63, never reaching the last byte.
  int RunAt(int s) const {
    // 63 is the most the run token can carry. Stopping before the last byte means that this byte
    // is always coded as a literal.
    const int limit = std::min(63, n - 1 - s);
    int r = 0;
    while (r < limit && b[s + r] == b[s]) ++r;
    return r;
  }

  // The match may run past s into the bytes being coded, since the decoder copies one byte at a
  // time. Like a run, it stops before the last byte.
  int Agree(int s, int p) const {
    if (b[p] != b[s]) return 0;
    const int limit = n - 1 - s;
    int m = 0;
    while (m < limit && b[s + m] == b[p + m]) ++m;
    return m;
  }

  // At most five offsets per byte value, least recently used first.
  struct List {
    int count = 0;
    int at[5];
    bool empty() const { return count == 0; }
    void erase(int k) {
      for (; k + 1 < count; ++k) at[k] = at[k + 1];
      --count;
    }
    // There is no bounds check: callers erase an entry first when all five places are taken.
    void push_back(int q) { at[count++] = q; }
  };

  // Takes the longest match of at least two bytes; on equal length the least recently used offset
  // wins, because only a longer match replaces it. Without a match, *length and *from stay as they
  // were.
  void Search(int s, int* length, int* from) {
    List& list = lists[b[s]];
    int best = 0;
    int chosen = list.count;
    for (int k = 0; k < list.count; ++k) {
      const int p = list.at[k];
      // A candidate that differs at position best cannot be longer than best, so skipping it does
      // not change the choice.
      if (b[p + best] != b[s + best]) continue;
      const int m = Agree(s, p);
      if (m > best && m >= 2) {
        best = m;
        chosen = k;
      }
    }
    if (chosen == list.count) return;
    const int p = list.at[chosen];
    list.erase(chosen);
    list.push_back(p);
    *length = best;
    *from = p;
  }

  void Remember(int q) {
    List& list = lists[b[q]];
    if (list.count == 5) list.erase(0);
    list.push_back(q);
  }

  // The tag is the count itself, 1 to 63, with both high bits clear.
  void Literals(int first, int count) {
    if (count == 0) return;
    out.push_back(static_cast<uint8_t>(count));
    out.insert(out.end(), b.begin() + first, b.begin() + first + count);
  }

  // Lengths 3 to 8 fit in the tag: 5 from offset 0x123 gives B1 23. The value 7 in that field
  // marks the longer forms, where 300 is written as 81 2C.
  void Copy(int length, int from) {
    const auto high = static_cast<uint8_t>(from >> 8);
    const auto low = static_cast<uint8_t>(from & 0xFF);
    if (length <= 8) {
      out.push_back(static_cast<uint8_t>(0x80 | (length - 2) << 4 | high));
      out.push_back(low);
    } else if (length <= 127) {
      out.insert(out.end(), {static_cast<uint8_t>(0xF0 | high), low, static_cast<uint8_t>(length)});
    } else {
      out.insert(out.end(), {static_cast<uint8_t>(0xF0 | high), low, static_cast<uint8_t>(0x80 | length >> 8),
                             static_cast<uint8_t>(length & 0xFF)});
    }
  }

  // Only a reference, so the block must outlive the encoder.
  const Block& b;
  const int n;
  std::array<List, 256> lists;
  Block out;
};

}  // namespace

Block Compress(const Block& block) { return Encoder(block).Run(); }

std::optional<Block> Expand(const Block& z) {
  const size_t m = z.size();
  if (m < 1 || m > kMaxCompressedSize) return std::nullopt;
  Block out;
  size_t i = 0;
  // Bytes of the token starting at i that are present, tag included.
  auto has = [&](size_t count) { return i + count <= m; };
  while (i < m) {
    const uint8_t t = z[i];
    if (t & 0x80) {
      if (!has(2)) return std::nullopt;
      const size_t from = static_cast<size_t>(t & 0x0F) << 8 | z[i + 1];
      const int f = (t >> 4) & 7;
      size_t length;
      if (f == 0) {
        if (!has(3)) return std::nullopt;
        // This literal goes out before the offset is checked, so the copy may start at that very
        // byte.
        out.push_back(z[i + 2]);
        length = 3;
        i += 3;
      } else if (f == 7) {
        if (!has(3)) return std::nullopt;
        if (z[i + 2] & 0x80) {
          if (!has(4)) return std::nullopt;
          length = static_cast<size_t>(z[i + 2] & 0x7F) << 8 | z[i + 3];
          i += 4;
        } else {
          length = z[i + 2];
          i += 3;
        }
      } else {
        length = static_cast<size_t>(f) + 2;
        i += 2;
      }
      // Only the start needs checking, as each copied byte extends the output; a copy of length 0
      // passes with any offset.
      if (length > 0 && from >= out.size()) return std::nullopt;
      for (size_t j = 0; j < length; ++j) {
        if (out.size() == kMaxBlockSize) return std::nullopt;
        // May read bytes this same copy has just produced: after a single A, length 3 from offset
        // 0 gives AAAA.
        out.push_back(out[from + j]);
      }
    } else if (t & 0x40) {
      if (!has(2)) return std::nullopt;
      out.insert(out.end(), t & 0x3F, z[i + 1]);
      i += 2;
    } else {
      if (!has(1 + static_cast<size_t>(t))) return std::nullopt;
      out.insert(out.end(), z.begin() + static_cast<long>(i) + 1, z.begin() + static_cast<long>(i) + 1 + t);
      i += 1 + t;
    }
    // Covers what was added without a check of its own: literals, runs and the literal inside a
    // copy token.
    if (out.size() > kMaxBlockSize) return std::nullopt;
  }
  // Reached with an empty result by a stream of nothing but zero tags, for example.
  if (out.empty()) return std::nullopt;
  return out;
}

// Literals alone are 65 groups of 63 bytes and one of a single byte, 4096 + 66 tags = 4162, which
// is the room out must have.
int CompressToBuffer(const uint8_t* in, int n, uint8_t* out) {
  if (n < 1 || n > static_cast<int>(kMaxBlockSize)) return -1;
  const Block coded = Compress(Block(in, in + n));
  std::memcpy(out, coded.data(), coded.size());
  return static_cast<int>(coded.size());
}

// On refusal nothing is written to out.
int ExpandToBuffer(const uint8_t* in, int m, uint8_t* out) {
  if (m < 1) return kExpandBadBlock;
  const std::optional<Block> block = Expand(Block(in, in + m));
  if (!block) return kExpandBadBlock;
  std::memcpy(out, block->data(), block->size());
  return static_cast<int>(block->size());
}

}  // namespace vamor::reference
