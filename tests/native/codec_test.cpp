/*
 * Exercises the block codec in both directions: hand-written token streams, generated blocks,
 * malformed input and refused sizes. The helpers build byte vectors and wrap the buffer calls, so
 * that most tests only compare a block with its coded form or a result code. Other tests drive the
 * state forms, where input is placed in blockBuffer and the result is taken from outputBuffer. The
 * tests share one CodecState, so a test that uses its buffers has to load them itself and can't
 * rely on what an earlier test left there. The volume test adds the archive layer: coded blocks
 * are written as records to a file, then read back and expanded.
 */
#include "codec/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archive/byte_stream.h"
#include "archive/volume_format.h"
#include "scratch_file.h"

namespace codec = vamor::codec;

namespace {

// The coder state of these tests, one for the program (gtest runs them one
// after another).
codec::CodecState& State() {
  // Created at the first call and never deleted, so references handed out stay valid until the
  // program ends.
  static codec::CodecState* const state = new codec::CodecState;
  return *state;
}

using Bytes = std::vector<uint8_t>;

// Reads hex values separated by white space and stops at the first token that is no hex number. A
// value above FF would keep only its low eight bits.
Bytes Hex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  unsigned value;
  while (in >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

Bytes Repeat(const Bytes& piece, int times) {
  Bytes bytes;
  for (int k = 0; k < times; ++k) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> pieces) {
  Bytes bytes;
  for (const Bytes& piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The range must lie within bytes: first + count may equal the size but not exceed it, since
// nothing is checked here.
Bytes Slice(const Bytes& bytes, size_t first, size_t count) {
  return Bytes(bytes.begin() + static_cast<long>(first), bytes.begin() + static_cast<long>(first + count));
}

// n bytes (n <= 256) of which no value repeats.
Bytes Distinct(int n) {
  Bytes bytes;
  // 37 is odd and so shares no factor with 256: k * 37 + 11 modulo 256 runs through all 256 values
  // before one returns. For example k = 0 gives 11 and k = 7 gives 270, stored as 14.
  for (int k = 0; k < n; ++k) bytes.push_back(static_cast<uint8_t>(k * 37 + 11));
  return bytes;
}

// n bytes in which no three consecutive bytes occur twice (so no run of three
// either): every byte is drawn until the triple it ends is new.
Bytes NoRepeatedTriples(int n) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(4162);
  // One flag for each possible triple, indexed by its three bytes as a 24-bit number.
  std::vector<bool> seen(1 << 24);
  Bytes bytes;
  while (static_cast<int>(bytes.size()) < n) {
    const auto candidate = static_cast<uint8_t>(random());
    const size_t k = bytes.size();
    // The first two bytes end no triple and are taken as drawn.
    if (k >= 2) {
      const unsigned triple = (bytes[k - 2] << 16) | (bytes[k - 1] << 8) | candidate;
      // The rejected byte is not appended, so the next draw tries another ending for the same two
      // bytes.
      if (seen[triple]) continue;
      seen[triple] = true;
    }
    bytes.push_back(candidate);
  }
  return bytes;
}

// The coded form of a block in which nothing can be coded but literals.
Bytes AllLiterals(const Bytes& block) {
  Bytes coded;
  // 63 is the longest batch one tag can hold. A block of 4096 bytes gives 65 full batches (4095
  // bytes) and one of a single byte: 66 tags, 4162 bytes in all.
  for (size_t first = 0; first < block.size(); first += 63) {
    const size_t count = std::min<size_t>(63, block.size() - first);
    coded.push_back(static_cast<uint8_t>(count));
    const Bytes batch = Slice(block, first, count);
    coded.insert(coded.end(), batch.begin(), batch.end());
  }
  return coded;
}

// Buffers of exactly the documented sizes, so that ASan sees any overrun.
Bytes Compress(const Bytes& block) {
  // A vector grown by insertion may have spare capacity that would hide a read past its end; the
  // fresh copy is there to avoid that.
  Bytes in(block);
  Bytes out(codec::kMaxCompressedSize);
  const int length = codec::CompressToBuffer(State(), in.data(), static_cast<int>(in.size()), out.data());
  // An empty result stands for a refusal. It can't be confused with success, as a coded block has
  // at least one token.
  if (length < 0) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

// Returns the decoder's own result, a length or an error code, and cuts block to the bytes
// produced. After an error block is empty, whatever the decoder left in it.
int Expand(const Bytes& coded, Bytes& block) {
  Bytes in(coded);
  block.assign(codec::kMaxBlockSize, 0);
  const int length = codec::ExpandToBuffer(in.empty() ? nullptr : in.data(), static_cast<int>(in.size()), block.data());
  block.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return length;
}

// Makes mismatches readable, as gtest would print raw vectors in decimal. The text holds the first
// 48 bytes and, for longer input, the total size.
std::string Show(const Bytes& bytes) {
  std::ostringstream out;
  for (size_t k = 0; k < bytes.size() && k < 48; ++k) {
    // Without the cast the stream would print a uint8_t as a character.
    out << std::hex << (bytes[k] < 16 ? "0" : "") << static_cast<unsigned>(bytes[k]) << ' ';
  }
  // std::hex stays in force on the stream, so the size needs std::dec.
  if (bytes.size() > 48) out << "... (" << std::dec << bytes.size() << " bytes)";
  return out.str();
}

struct Example {
  const char* what;
  Bytes block;
  Bytes coded;
};

}  // namespace

// As the examples show, tags 01 to 3F announce that many literals, and 40 plus n a run of n: 7F 61
// is 63 times 61. Tags 90, A0 and E0 copy 3, 4 and 8 bytes from the offset that follows. F0 is a
// long copy whose length comes after the offset, in two bytes if the first has its high bit set:
// 80 C5 is 197. Tag 80 is the folded form: an offset and a literal, which is written first and
// followed by a copy of 3.
TEST(Codec, ExamplesCompressToTheirExactBytesAndBack) {
  const Bytes a = {0x61};
  const Bytes incompressible = NoRepeatedTriples(4096);
  // In these streams the block's last byte is always a literal, so matches end before it. "abc"
  // four times becomes three literals, a copy of 8 from offset 0 that reads bytes it has just
  // produced, and the final 63. In the folded example, 80 01 78 writes "x" and then "bcd" from
  // offset 1.
  const Example examples[] = {
      {"one byte", Hex("5A"), Hex("01 5A")},
      {"two equal bytes are no run", Hex("61 61 62"), Hex("03 61 61 62")},
      {"run of 3, then the last byte", Repeat(a, 4), Hex("43 61 01 61")},
      {"runs of 63 and 37, then the literal", Join({Repeat(a, 100), Hex("62")}), Hex("7F 61 65 61 01 62")},
      {"4096 zero bytes", Bytes(4096, 0), Join({Repeat(Hex("7F 00"), 65), Hex("01 00")})},
      {"a repeat reaching the end is only 2 long", Text("abcabc"), Hex("06 61 62 63 61 62 63")},
      {"copy of 3 before the last byte", Text("xyzxyz!"), Hex("03 78 79 7A 90 00 01 21")},
      {"abc four times: overlapping copy of 8", Repeat(Text("abc"), 4), Hex("03 61 62 63 E0 00 01 63")},
      {"folded form; the first offset in the list wins a tie", Text("abcdabcdxbcd!"),
       Hex("04 61 62 63 64 A0 00 80 01 78 01 21")},
      {"copy of 197: two-byte length", Repeat(Text("ab"), 100), Hex("02 61 62 F0 00 80 C5 01 62")},
      {"100 distinct bytes: batches of 63 and 37", Distinct(100),
       Join({Hex("3F"), Slice(Distinct(100), 0, 63), Hex("25"), Slice(Distinct(100), 63, 37)})},
      {"4096 bytes without a repeated triple: 4162 bytes", incompressible, AllLiterals(incompressible)},
      // A best match of 2 at offset 8 still moves offset 0 behind offset 4,
      // so the later tie between them goes to 4.
      {"a match of 2 moves its offset to the last place", Text("abc1abc2ab3abc4!"),
       Hex("04 61 62 63 31 90 00 04 32 61 62 33 90 04 02 34 21")},
      // Offset 4 is followed by an equal byte and is not recorded, so the
      // second copy comes from offset 0 (3 bytes), not 4 (4 bytes).
      {"inside a copy, offsets followed by an equal byte are not recorded", Text("aabQaabRaabRZ!"),
       Hex("04 61 61 62 51 90 00 80 00 52 03 52 5A 21")},
      // Offsets 0 and 5 both give 3 bytes up to the block's last byte.
      {"a tie at the block's end goes to the least recently used offset", Text("abc!xabc!yabc!"),
       Hex("05 61 62 63 21 78 A0 00 80 00 79 01 21")},
      // Six offsets of 'a': the first is dropped, so "aBa" at 12 finds no copy.
      {"a sixth offset drops the least recently used", Text("aBaCaDaEaFaGaBaZ"),
       Join({Hex("10"), Text("aBaCaDaEaFaGaBaZ")})},
  };
  // 65 runs of two bytes each, plus the two bytes of the last literal. The index is the example's
  // place in the list above, so an example inserted earlier shifts it.
  ASSERT_EQ(examples[4].coded.size(), 132u);
  ASSERT_EQ(examples[11].coded.size(), 4162u);
  for (const Example& example : examples) {
    EXPECT_EQ(Show(Compress(example.block)), Show(example.coded)) << example.what;
    Bytes expanded;
    // Expands the expected bytes, not the encoder's output, so the decoder is tested even where
    // the encoder differs.
    EXPECT_EQ(Expand(example.coded, expanded), static_cast<int>(example.block.size())) << example.what;
    EXPECT_EQ(expanded, example.block) << example.what;
  }
}

// One seeded generator feeds both sizes and contents, so the blocks are the same in each run, but
// adding a kind or a draw changes the blocks that come after it.
TEST(Codec, GeneratedBlocksComeBackExactly) {
  std::mt19937 random(20261222);
  // Gives 0 to n - 1; n must be positive.
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const words[] = {"借方", "贷方", "余额", "凭证", "科目", "the ", "ledger ", "2026-12-", "\r\n", "  "};

  struct Kind {
    const char* name;
    std::function<Bytes(int)> make;
  };
  const Kind kinds[] = {
      {"random", [&](int n) {
         Bytes b(static_cast<size_t>(n));
         for (auto& x : b) x = static_cast<uint8_t>(random());
         return b;
       }},
      {"runs", [&](int n) {
         // Runs of 1 to 150 bytes go well past the 63 that one run tag can hold, and with only
         // four values neighbouring runs may merge.
         Bytes b;
         while (static_cast<int>(b.size()) < n) b.insert(b.end(), 1 + below(150), static_cast<uint8_t>(below(4)));
         b.resize(static_cast<size_t>(n));
         return b;
       }},
      {"text", [&](int n) {
         Bytes b;
         while (static_cast<int>(b.size()) < n) {
           const Bytes w = Text(words[below(10)]);
           b.insert(b.end(), w.begin(), w.end());
         }
         // The last word may be cut in the middle, even inside a multi-byte character; the codec
         // sees only bytes.
         b.resize(static_cast<size_t>(n));
         return b;
       }},
      {"repeats with changes", [&](int n) {
         Bytes piece(static_cast<size_t>(1 + below(40)));
         for (auto& x : piece) x = static_cast<uint8_t>(below(256));
         Bytes b;
         while (static_cast<int>(b.size()) < n) {
           b.insert(b.end(), piece.begin(), piece.end());
           // After about one repeat in three, one byte of the piece changes. XOR with a nonzero
           // value always alters it, and later repeats keep the change.
           if (below(3) == 0) piece[static_cast<size_t>(below(static_cast<int>(piece.size())))] ^= 0x5A;
         }
         b.resize(static_cast<size_t>(n));
         return b;
       }},
      {"short periods (overlapping copies)", [&](int n) {
         const int period = 1 + below(8);
         Bytes b(static_cast<size_t>(n));
         // Period 3, for example, gives 7 1 2 7 1 2, which a copy can continue from its own
         // output.
         for (int k = 0; k < n; ++k) b[static_cast<size_t>(k)] = static_cast<uint8_t>(k % period == 0 ? 7 : k % period);
         if (below(2) == 0) b[static_cast<size_t>(below(n))] = 0xEE;
         return b;
       }},
      {"few values", [&](int n) {
         Bytes b(static_cast<size_t>(n));
         for (auto& x : b) x = static_cast<uint8_t>('a' + below(3));
         return b;
       }},
  };
  // Sizes on both sides of 63, the limit of one literal or run tag, of 127, the largest length
  // that fits in one byte, and up to the full block of 4096.
  const int edgeSizes[] = {1, 2, 3, 4, 5, 62, 63, 64, 65, 126, 127, 128, 129, 4094, 4095, 4096};

  for (const Kind& kind : kinds) {
    std::vector<int> sizes(std::begin(edgeSizes), std::end(edgeSizes));
    for (int k = 0; k < 500; ++k) sizes.push_back(1 + below(codec::kMaxBlockSize));
    for (int n : sizes) {
      const Bytes block = kind.make(n);
      const Bytes coded = Compress(block);
      ASSERT_FALSE(coded.empty()) << kind.name << " n=" << n;
      ASSERT_LE(coded.size(), static_cast<size_t>(codec::kMaxCompressedSize)) << kind.name << " n=" << n;
      Bytes expanded;
      ASSERT_EQ(Expand(coded, expanded), n) << kind.name << " n=" << n;
      ASSERT_EQ(expanded, block) << kind.name << " n=" << n;
    }
  }
}

TEST(Codec, CompressToBufferRejectsBadSizes) {
  // One byte longer than a block may be, so that even the oversized length describes memory that
  // exists.
  uint8_t in[codec::kMaxBlockSize + 1] = {};
  uint8_t out[codec::kMaxCompressedSize];
  for (int n : {0, -1, codec::kMaxBlockSize + 1}) EXPECT_EQ(codec::CompressToBuffer(State(), in, n, out), -1) << n;
}

// Tokens the encoder never writes but a reader of the format accepts.
TEST(Codec, ExpandAcceptsTokensTheEncoderNeverWrites) {
  // A tag 40 still takes its value byte, so in the first case FF is consumed and not written. In
  // 80 05 the high bit only marks the two-byte form, leaving a length of 5: with the literal
  // before it, 6 bytes.
  const Example cases[] = {
      {"tags 00 and 40 produce nothing", Text("ab"), Hex("00 01 61 40 FF 00 01 62")},
      {"long copy with a length byte below 9", Text("abababa"), Hex("02 61 62 F0 00 05")},
      {"long copy of 0 bytes", Text("a"), Hex("01 61 F0 00 00")},
      {"two-byte length below 128", Repeat(Text("a"), 6), Hex("01 61 F0 00 80 05")},
      {"copy reads the bytes it produces", Repeat(Text("a"), 256), Hex("01 61 F0 00 80 FF")},
      {"folded form at the start copies its own literal", Repeat(Text("x"), 4), Hex("80 00 78")},
      {"run of 1 and of 2", Text("abb"), Hex("41 61 42 62")},
  };
  // Only expansion is checked, because the encoder would write these blocks differently.
  for (const Example& c : cases) {
    Bytes expanded;
    EXPECT_EQ(Expand(c.coded, expanded), static_cast<int>(c.block.size())) << c.what;
    EXPECT_EQ(expanded, c.block) << c.what;
  }
}

TEST(Codec, MalformedStreamsAreBadBlocksAndWriteNothing) {
  const Bytes fullBlock = Join({Repeat(Hex("7F 00"), 65), Hex("01 00")});  // 4096 bytes
  // 65 runs of 63 leave room for exactly one more byte, so a token producing two goes past the
  // limit.
  const Bytes block4095 = Repeat(Hex("7F 00"), 65);
  const struct {
    const char* what;
    Bytes coded;
  } cases[] = {
      {"literal batch cut off", Hex("05 61 62")},
      {"run without its value", Hex("01 61 43")},
      {"copy without its offset byte", Hex("01 61 90")},
      {"folded form without its literal", Hex("01 61 80 00")},
      {"long copy without its length", Hex("01 61 F0 00")},
      {"two-byte length cut off", Hex("01 61 F0 00 85")},
      {"copy as the first token", Hex("90 00")},
      {"copy from the next byte to be produced", Hex("01 61 90 01")},
      {"copy from far ahead", Hex("01 61 9F FF")},
      {"long copy from ahead", Hex("02 61 62 F0 02 09")},
      {"folded copy from past its own literal", Hex("80 01 78")},
      {"literals past 4096 bytes", Join({block4095, Hex("02 61 62")})},
      {"run past 4096 bytes", Join({block4095, Hex("42 61")})},
      {"copy past 4096 bytes", Hex("01 61 F0 00 90 00")},
      {"folded literal as byte 4097", Join({fullBlock, Hex("80 00 78")})},
      {"only tokens that produce nothing", Hex("00 40 61 00")},
      {"empty copy only", Hex("F0 00 00")},
  };
  codec::CodecState& state = State();
  // Offsets must point at bytes already produced: after two literals, offset 2 is the first one
  // refused. The length 90 00 is 4096, which after one literal would make 4097 bytes.
  for (const auto& c : cases) {
    Bytes expanded;
    EXPECT_EQ(Expand(c.coded, expanded), codec::kExpandBadBlock) << c.what;

    ASSERT_LE(c.coded.size(), sizeof state.blockBuffer);
    // Only the stream's own bytes are replaced, and older content stays behind them. A cut-off
    // stream is therefore recognised by the length passed, not by what follows in the buffer.
    std::memcpy(state.blockBuffer, c.coded.data(), c.coded.size());
    EXPECT_EQ(codec::ExpandBlock(state, static_cast<int>(c.coded.size())), codec::kExpandBadBlock) << c.what;
  }
}

TEST(Codec, ExpandRejectsRecordLengthsOutsideTheFormat) {
  // A valid stream in front, so that only the length is wrong.
  codec::CodecState& state = State();
  std::memset(state.blockBuffer, 0, sizeof state.blockBuffer);
  // 01 61 is a complete stream that expands to the single byte 61.
  state.blockBuffer[0] = 0x01;
  state.blockBuffer[1] = 0x61;
  for (int length : {0, -1, -4162, codec::kMaxCompressedSize + 1, 1 << 30}) {
    EXPECT_EQ(codec::ExpandBlock(state, length), codec::kExpandBadBlock) << length;
    Bytes block(codec::kMaxBlockSize);
    EXPECT_EQ(codec::ExpandToBuffer(state.blockBuffer, length, block.data()), codec::kExpandBadBlock) << length;
  }
}

TEST(Codec, AFileSinkReportsAShortWrite) {
  codec::CodecState& state = State();
  const Bytes coded = Hex("03 61 62 63");
  std::memcpy(state.blockBuffer, coded.data(), coded.size());
  // The expansion succeeds first, so a false result below can come only from the file.
  ASSERT_EQ(codec::ExpandBlock(state, static_cast<int>(coded.size())), 3);
  ScratchFile readOnly("codec-readonly", ScratchFile::kReadOnly);
  ASSERT_NE(readOnly.get(), nullptr);
  vamor::FileSink sink(readOnly.get());
  EXPECT_FALSE(sink.Write(state.outputBuffer, 3));
}

// The state forms, as the backup writer and restore reader use them: several
// blocks into one volume, read back record by record.
TEST(Codec, BlocksThroughAVolumeComeBackExactly) {
  const Bytes blocks[] = {
      Repeat(Text("abc"), 4),
      NoRepeatedTriples(4096),
      Bytes(4096, 0),
      Join({Text("借方余额 "), Repeat(Text("贷方 "), 300)}),
      Hex("5A"),
  };
  codec::CodecState& state = State();
  ScratchFile volume("codec-volume");
  ASSERT_NE(volume.get(), nullptr);
  vamor::VolumeWriteState volumeState;
  volumeState.totalSize = 12345;
  for (const Bytes& block : blocks) {
    // The state still holds what earlier blocks and tests left in it, so the table is cleared
    // before each block is coded.
    codec::ClearPositionTable(state);
    std::memcpy(state.blockBuffer, block.data(), block.size());
    // CompressBlock takes its input from blockBuffer and blockLength, and leaves the coded bytes
    // in outputBuffer and their count in compressedLength.
    state.blockLength = static_cast<int32_t>(block.size());
    const int coded = codec::CompressBlock(state);
    ASSERT_GT(coded, 0);
    EXPECT_EQ(state.compressedLength, coded);
    ASSERT_EQ(vamor::WriteBlockRecord(volume.get(), state.outputBuffer, coded, volumeState), 0);
  }

  const Bytes written = volume.Contents();
  ASSERT_GE(written.size(), static_cast<size_t>(vamor::kVolumeHeaderSize));
  // The last four bytes are the total size, low byte first: 12345 is 0x3039, stored as 39 30 00
  // 00.
  EXPECT_EQ(Show(Slice(written, 0, 12)), Show(Hex("00 00 00 00 01 00 00 00 39 30 00 00")));
  // The count covers the records with their length fields, but not the volume header.
  EXPECT_EQ(volumeState.bytesInVolume, static_cast<int32_t>(written.size()) - vamor::kVolumeHeaderSize);

  ScratchFile restored("codec-restored");
  ASSERT_NE(restored.get(), nullptr);
  vamor::FileSink sink(restored.get());
  size_t at = vamor::kVolumeHeaderSize;
  Bytes expected;
  for (const Bytes& block : blocks) {
    ASSERT_LE(at + 4, written.size());
    // A record is a four-byte length, low byte first, followed by that many coded bytes.
    const int length = written[at] | written[at + 1] << 8 | written[at + 2] << 16 | written[at + 3] << 24;
    at += 4;
    // Compress works on the same CodecState, so this comparison has to come before the record is
    // loaded into blockBuffer.
    ASSERT_EQ(Show(Slice(written, at, static_cast<size_t>(length))), Show(Compress(block)));
    std::memcpy(state.blockBuffer, written.data() + at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    const int expanded = codec::ExpandBlock(state, length);
    EXPECT_EQ(expanded, static_cast<int>(block.size()));
    ASSERT_TRUE(sink.Write(state.outputBuffer, static_cast<size_t>(expanded)));
    expected.insert(expected.end(), block.begin(), block.end());
  }
  // The records must fill the volume to its end, with nothing after the last one.
  EXPECT_EQ(at, written.size());
  EXPECT_EQ(restored.Contents(), expected);
}

TEST(Codec, CompressBlockRefusesBlockLengthsOutsideTheFormat) {
  codec::CodecState& state = State();
  for (int32_t length : {0, -1, codec::kMaxBlockSize + 1}) {
    codec::ClearPositionTable(state);
    state.blockLength = length;
    // A value that no refusal would produce, so the check for 0 shows that CompressBlock itself
    // reset the field.
    state.compressedLength = 99;
    EXPECT_EQ(codec::CompressBlock(state), -1) << length;
    EXPECT_EQ(state.compressedLength, 0) << length;
  }
}
