// The codec against its plain reference (tests/reference, the step-by-step
// reading of docs/FORMATS.md): on many generated blocks the coded bytes must
// be the same, and on damaged streams both decoders must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/reference/reference_codec.h"

namespace codec = vamor::codec;
namespace reference = vamor::reference;

namespace {

using Bytes = std::vector<uint8_t>;

codec::CodecState& State() {
  static codec::CodecState* const state = new codec::CodecState;
  return *state;
}

// Exact-size copies of the inputs, so that ASan sees any read past them.
Bytes Compress(const Bytes& block) {
  const Bytes in(block);
  Bytes out(codec::kMaxCompressedSize);
  const int length = codec::CompressToBuffer(State(), in.data(), static_cast<int>(in.size()), out.data());
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return out;
}

Bytes CompressByReference(const Bytes& block) { return reference::Compress(block); }

int Expand(const Bytes& coded, Bytes& block) {
  const Bytes in(coded);
  block.assign(codec::kMaxBlockSize, 0);
  const int length = codec::ExpandToBuffer(in.empty() ? nullptr : in.data(), static_cast<int>(in.size()), block.data());
  block.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return length;
}

int ExpandByReference(const Bytes& coded, Bytes& block) {
  const auto expanded = reference::Expand(coded);
  block = expanded ? *expanded : Bytes();
  return expanded ? static_cast<int>(expanded->size()) : reference::kExpandBadBlock;
}

std::string Where(const Bytes& a, const Bytes& b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(k);
}

// Generators of the kinds of data a ledger backup holds, and of the corners
// of the format: runs at every length around 63, matches ending at the
// block's end, short periods, lists that overflow.
struct Kind {
  const char* name;
  std::function<Bytes(std::mt19937&, int)> make;
};

int Below(std::mt19937& random, int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

const Kind kKinds[] = {
    {"random",
     [](std::mt19937& r, int n) {
       Bytes b(static_cast<size_t>(n));
       for (auto& x : b) x = static_cast<uint8_t>(r());
       return b;
     }},
    {"one value",
     [](std::mt19937& r, int n) { return Bytes(static_cast<size_t>(n), static_cast<uint8_t>(Below(r, 3))); }},
    {"one value, one other byte",
     [](std::mt19937& r, int n) {
       Bytes b(static_cast<size_t>(n), 0x20);
       b[static_cast<size_t>(Below(r, n))] = 0x41;
       return b;
     }},
    {"runs of every length",
     [](std::mt19937& r, int n) {
       Bytes b;
       while (static_cast<int>(b.size()) < n) {
         b.insert(b.end(), static_cast<size_t>(1 + Below(r, 140)), static_cast<uint8_t>(Below(r, 3)));
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
    {"few values",
     [](std::mt19937& r, int n) {
       Bytes b(static_cast<size_t>(n));
       const int values = 2 + Below(r, 4);
       for (auto& x : b) x = static_cast<uint8_t>('a' + Below(r, values));
       return b;
     }},
    {"short periods",
     [](std::mt19937& r, int n) {
       const int period = 1 + Below(r, 12);
       Bytes piece(static_cast<size_t>(period));
       for (auto& x : piece) x = static_cast<uint8_t>(r());
       Bytes b(static_cast<size_t>(n));
       for (int k = 0; k < n; ++k) b[static_cast<size_t>(k)] = piece[static_cast<size_t>(k % period)];
       for (int flips = Below(r, 4); flips > 0; --flips) b[static_cast<size_t>(Below(r, n))] ^= 0x55;
       return b;
     }},
    {"repeats with changes",
     [](std::mt19937& r, int n) {
       Bytes piece(static_cast<size_t>(1 + Below(r, 300)));
       for (auto& x : piece) x = static_cast<uint8_t>(Below(r, 256));
       Bytes b;
       while (static_cast<int>(b.size()) < n) {
         b.insert(b.end(), piece.begin(), piece.end());
         if (Below(r, 2) == 0) piece[static_cast<size_t>(Below(r, static_cast<int>(piece.size())))] ^= 0x5A;
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
    {"words",
     [](std::mt19937& r, int n) {
       // GBK words and ASCII, as the ledger's texts are.
       const char* const words[] = {"\xBD\xE8\xB7\xBD", "\xB4\xFB\xB7\xBD", "\xD3\xE0\xB6\xEE", "\xC6\xBE\xD6\xA4",
                                    "the ", "ledger ", "account ", "2026-12-", "\r\n", "  ", "0.00", "1001.02 "};
       Bytes b;
       while (static_cast<int>(b.size()) < n) {
         const char* w = words[Below(r, 12)];
         b.insert(b.end(), w, w + std::strlen(w));
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
    {"fixed-width records",
     [](std::mt19937& r, int n) {
       Bytes b;
       int number = Below(r, 1000);
       while (static_cast<int>(b.size()) < n) {
         char record[64];
         std::snprintf(record, sizeof record, "2026-03-%02d %06d %-12s%12.2f        \r\n", 1 + Below(r, 28),
                       number++, Below(r, 2) ? "\xD2\xF8\xD0\xD0\xB4\xE6\xBF\xEE" : "\xCF\xD6\xBD\xF0",
                       Below(r, 1000000) / 100.0);
         b.insert(b.end(), record, record + std::strlen(record));
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
    {"binary structures",
     [](std::mt19937& r, int n) {
       Bytes b;
       uint32_t address = 0x401000;
       while (static_cast<int>(b.size()) < n) {
         const uint32_t fields[4] = {address, static_cast<uint32_t>(Below(r, 64)), 0, static_cast<uint32_t>(r())};
         const auto* bytes = reinterpret_cast<const uint8_t*>(fields);
         b.insert(b.end(), bytes, bytes + (Below(r, 4) == 0 ? 16 : 12));
         address += static_cast<uint32_t>(16 * (1 + Below(r, 8)));
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
    {"random alphabet",
     [](std::mt19937& r, int n) {
       // 1 to 256 values, any of them, drawn evenly.
       Bytes alphabet(static_cast<size_t>(1 + Below(r, 256)));
       for (auto& x : alphabet) x = static_cast<uint8_t>(r());
       Bytes b(static_cast<size_t>(n));
       for (auto& x : b) x = alphabet[static_cast<size_t>(Below(r, static_cast<int>(alphabet.size())))];
       return b;
     }},
    {"all distinct",
     [](std::mt19937& r, int n) {
       // Every 256 bytes a new order of all byte values: no value repeats
       // within a stretch, so lists fill and roll over without matches.
       Bytes b;
       Bytes values(256);
       for (int k = 0; k < 256; ++k) values[static_cast<size_t>(k)] = static_cast<uint8_t>(k);
       while (static_cast<int>(b.size()) < n) {
         std::shuffle(values.begin(), values.end(), r);
         b.insert(b.end(), values.begin(), values.end());
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
    {"a long match up to the block's edge",
     [](std::mt19937& r, int n) {
       // A short piece repeated to the end: one long overlapping copy whose
       // length the block's end cuts, sometimes ended a few bytes early by
       // a changed byte, where the last positions are searched.
       Bytes piece(static_cast<size_t>(1 + Below(r, 40)));
       for (auto& x : piece) x = static_cast<uint8_t>(r());
       Bytes b(static_cast<size_t>(n));
       for (int k = 0; k < n; ++k) b[static_cast<size_t>(k)] = piece[static_cast<size_t>(k) % piece.size()];
       if (Below(r, 2) == 0) b[static_cast<size_t>(std::max(0, n - 1 - Below(r, 12)))] ^= 0xA5;
       return b;
     }},
    {"the block's start again at its end",
     [](std::mt19937& r, int n) {
       // Noise, then its first bytes again ending at or near the last byte:
       // a match from offset 0, as far back as the block allows.
       Bytes b(static_cast<size_t>(n));
       for (auto& x : b) x = static_cast<uint8_t>(r());
       const int length = Below(r, n / 2 + 1);
       const int end = n - Below(r, 10);
       if (length > 0 && end - length >= length) std::copy(b.begin(), b.begin() + length, b.begin() + (end - length));
       return b;
     }},
    {"doubled bytes",
     [](std::mt19937& r, int n) {
       // Bytes two at a time, now and then three or four, over alphabets of
       // 2 to 64 values, and at times the last pairs again: positions where
       // two equal bytes are no run, whose search then finds nothing, a
       // match of two or a copy, at every distance from a batch's end.
       Bytes b;
       const int values = 2 + Below(r, 63);
       while (static_cast<int>(b.size()) < n) {
         if (b.size() > 8 && Below(r, 6) == 0) {
           const size_t length = static_cast<size_t>(3 + Below(r, 9));
           const size_t distance = 1 + static_cast<size_t>(Below(r, static_cast<int>(std::min<size_t>(b.size(), 64))));
           for (size_t k = 0; k < length; ++k) b.push_back(b[b.size() - distance]);
           continue;
         }
         const auto x = static_cast<uint8_t>('0' + Below(r, values));
         b.insert(b.end(), static_cast<size_t>(Below(r, 8) == 0 ? 3 + Below(r, 2) : 2), x);
         if (Below(r, 3) == 0) b.push_back(static_cast<uint8_t>('0' + Below(r, values)));
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
    {"pieces of every kind in one block",
     [](std::mt19937& r, int n) {
       // Stretches of noise over alphabets of 1 to 256 values, runs, and
       // repeats of earlier bytes from any distance (overlapping ones
       // included, sometimes with a byte changed), each of a random length,
       // in a random order: a block whose character changes as it goes, so
       // that the encoder's ways of handling incompressible and repetitive
       // stretches meet at any position.
       Bytes b;
       while (static_cast<int>(b.size()) < n) {
         const auto length = static_cast<size_t>(1 + Below(r, Below(r, 2) == 0 ? 12 : 400));
         switch (Below(r, 4)) {
           case 0: {
             Bytes alphabet(static_cast<size_t>(1 + Below(r, 256)));
             for (auto& x : alphabet) x = static_cast<uint8_t>(r());
             for (size_t k = 0; k < length; ++k) {
               b.push_back(alphabet[static_cast<size_t>(Below(r, static_cast<int>(alphabet.size())))]);
             }
             break;
           }
           case 1:
             b.insert(b.end(), std::min<size_t>(length, 140), static_cast<uint8_t>(Below(r, 4) == 0 ? r() : 0x20));
             break;
           default: {
             if (b.empty()) break;
             const size_t distance = 1 + static_cast<size_t>(Below(r, static_cast<int>(b.size())));
             for (size_t k = 0; k < length; ++k) b.push_back(b[b.size() - distance]);
             if (Below(r, 3) == 0) b[b.size() - 1 - static_cast<size_t>(Below(r, static_cast<int>(length)))] ^= 0x5A;
             break;
           }
         }
       }
       b.resize(static_cast<size_t>(n));
       return b;
     }},
};

std::vector<int> Sizes(std::mt19937& random, int count) {
  std::vector<int> sizes;
  for (int n = 1; n <= 20; ++n) sizes.push_back(n);
  for (int n : {62, 63, 64, 65, 66, 126, 127, 128, 129, 130, 4085, 4087, 4088, 4089, 4090, 4094, 4095, 4096}) {
    sizes.push_back(n);
  }
  for (int k = 0; k < count; ++k) sizes.push_back(1 + Below(random, codec::kMaxBlockSize));
  for (int k = 0; k < count / 4; ++k) sizes.push_back(codec::kMaxBlockSize);
  return sizes;
}

}  // namespace

TEST(CodecReference, CodesEveryBlockAsTheReferenceDoes) {
  std::mt19937 random(41620);
  for (const Kind& kind : kKinds) {
    for (int n : Sizes(random, 160)) {
      const Bytes block = kind.make(random, n);
      const Bytes coded = Compress(block);
      const Bytes expected = CompressByReference(block);
      ASSERT_EQ(coded, expected) << kind.name << " n=" << n << ": " << Where(coded, expected);
      Bytes back;
      ASSERT_EQ(Expand(coded, back), n) << kind.name << " n=" << n;
      ASSERT_EQ(back, block) << kind.name << " n=" << n;
    }
  }
}

// The backup writer loads blocks of different sizes into the same buffer:
// bytes left beyond a short block by a longer one must change nothing.
TEST(CodecReference, BytesLeftBeyondTheBlockChangeNothing) {
  std::mt19937 random(7);
  for (const Kind& kind : kKinds) {
    for (int k = 0; k < 40; ++k) {
      const int n = 1 + Below(random, codec::kMaxBlockSize);
      const Bytes block = kind.make(random, n);
      // What lies beyond: the block itself again, its first byte, or noise.
      for (int fill = 0; fill < 3; ++fill) {
        codec::CodecState& state = State();
        for (int j = 0; j < codec::kBlockBufferSize; ++j) {
          state.blockBuffer[j] = fill == 0   ? block[static_cast<size_t>(j % n)]
                                 : fill == 1 ? block[0]
                                             : static_cast<uint8_t>(random());
        }
        std::memcpy(state.blockBuffer, block.data(), block.size());
        codec::ClearPositionTable(state);
        state.blockLength = n;
        // The backup's coder, as it codes a chunk in the block buffer.
        const int length = codec::CompressBlock(state);
        ASSERT_GT(length, 0);
        const Bytes coded(state.outputBuffer, state.outputBuffer + length);
        ASSERT_EQ(coded, CompressByReference(block)) << kind.name << " n=" << n << " fill " << fill;
      }
    }
  }
}

// Damaged streams: bytes changed, cut short, lengthened, tokens inserted. The
// fast decoder's checks must reject exactly what the reference rejects, and
// accept with the same bytes what it accepts.
TEST(CodecReference, BothDecodersAgreeOnDamagedStreams) {
  std::mt19937 random(4096);
  int accepted = 0;
  int rejected = 0;
  for (int round = 0; round < 3000; ++round) {
    const Kind& kind = kKinds[static_cast<size_t>(Below(random, static_cast<int>(std::size(kKinds))))];
    const int n = Below(random, 4) == 0 ? codec::kMaxBlockSize : 1 + Below(random, codec::kMaxBlockSize);
    Bytes coded = CompressByReference(kind.make(random, n));
    switch (Below(random, 5)) {
      case 0:  // a few bytes changed
        for (int k = 1 + Below(random, 3); k > 0; --k) {
          coded[static_cast<size_t>(Below(random, static_cast<int>(coded.size())))] = static_cast<uint8_t>(random());
        }
        break;
      case 1:  // cut short
        coded.resize(static_cast<size_t>(Below(random, static_cast<int>(coded.size())) + 1));
        break;
      case 2: {  // a token inserted somewhere
        const uint8_t tags[] = {0x00, 0x3F, 0x40, 0x7F, 0x80, 0x8F, 0xEF, 0xF0, 0xFF};
        const auto at = static_cast<long>(Below(random, static_cast<int>(coded.size())));
        const Bytes token = {tags[Below(random, 9)], static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                             static_cast<uint8_t>(random())};
        coded.insert(coded.begin() + at, token.begin(), token.begin() + 1 + Below(random, 4));
        break;
      }
      case 3:  // the end repeated: too many bytes
        coded.insert(coded.end(), coded.begin(), coded.begin() + std::min<long>(200, static_cast<long>(coded.size())));
        break;
      default:  // noise
        for (auto& x : coded) {
          if (Below(random, 8) == 0) x = static_cast<uint8_t>(random());
        }
        break;
    }
    if (coded.size() > static_cast<size_t>(codec::kMaxCompressedSize)) coded.resize(codec::kMaxCompressedSize);
    Bytes fast;
    Bytes plain;
    const int fastResult = Expand(coded, fast);
    const int plainResult = ExpandByReference(coded, plain);
    ASSERT_EQ(fastResult, plainResult) << kind.name << " round " << round;
    if (plainResult > 0) {
      ASSERT_EQ(fast, plain) << kind.name << " round " << round << ": " << Where(fast, plain);
      ++accepted;
    } else {
      ++rejected;
    }
  }
  // Both outcomes must have been exercised for the comparison to mean much.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(rejected, 100);
}
