// The PAR2 files as written (recovery slices of a small fixture against
// values worked out by hand, the names of the recovery files) and as read
// from hostile bytes.
#include "recovery/par2_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "recovery/protect.h"
#include "tests/recovery/support_recovery.h"

namespace vamor::recovery {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

uint16_t WordAt(const std::vector<uint8_t>& data, size_t word) {
  return static_cast<uint16_t>(data[2 * word] | (data[2 * word + 1] << 8));
}

Bytes Le64(uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

TEST(ConstantLogs, TheFirstConstantsAreTheFormatsAndThereAre32768) {
  const GfTables t;
  const std::vector<uint32_t> logs = ConstantLogs(11);
  const uint16_t listed[] = {2, 4, 16, 128, 256, 2048, 8192, 16384, 4107, 32856, 17132};
  ASSERT_EQ(logs.size(), 11u);
  for (size_t k = 0; k < 11; ++k) EXPECT_EQ(t.Exp(logs[k]), listed[k]) << "constant " << k;
  EXPECT_EQ(ConstantLogs(40000).size(), 32768u);
}

// One file of 1,300 bytes in slices of 512: three slices, the last padded
// with zeros, constants 2, 4 and 16. Every byte zero but four words: slice 0
// word 0 = 0x0001 and word 5 = 0x8000, slice 1 word 0 = 0x0001, slice 2 word 0
// = 0x0100 (its high byte set: the words are little-endian). By hand, with
// c^e the constant raised to the exponent and x^16 = 0x100B:
//   e=0: word 0 = 1+1+0x100 = 0x0100,             word 5 = 0x8000
//   e=1: word 0 = 2+4+16*0x100 = 0x1006,          word 5 = 2*0x8000 = 0x100B
//   e=2: word 0 = 4+16+256*0x100 = 0x14+0x100B = 0x101F, word 5 = 4*0x8000 = 0x2016
//   e=3: word 0 = 8+64+4096*0x100 (x^20 = 0x10BB) = 0x10F3, word 5 = 8*0x8000 = 0x402C
TEST(Protect, RecoverySlicesOfASmallFixtureAreTheOnesWorkedOutByHand) {
  testing::ScratchFolder dir("hand");
  Bytes file(1300, 0);
  file[0] = 0x01;
  file[11] = 0x80;
  file[512] = 0x01;
  file[1025] = 0x01;
  testing::WriteBytes(dir / "hand.bin", file);

  const GfTables tables;
  const TableGfField field(tables);
  ProtectOptions options;
  options.sliceSize = 512;
  options.recoveryPercent = 133;  // 3.99 slices: four
  const ProtectReport report = Protect({{"hand.bin", dir / "hand.bin"}}, dir / "hand.par2", options, field, tables);
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.inputSlices, 3u);
  ASSERT_EQ(report.recoverySlices, 4u);
  ASSERT_EQ(report.written.size(), 2u);
  EXPECT_EQ(report.written[1].filename(), "hand.vol0+4.par2");

  const RecoverySet set = ReadRecoverySet(report.written);
  ASSERT_TRUE(set.Usable());
  EXPECT_TRUE(set.problems.empty()) << set.problems.front();
  ASSERT_EQ(set.recovery.size(), 4u);
  const uint16_t want[4][2] = {{0x0100, 0x8000}, {0x1006, 0x100B}, {0x101F, 0x2016}, {0x10F3, 0x402C}};
  for (uint32_t e = 0; e < 4; ++e) {
    const std::vector<uint8_t>& data = set.recovery[e].data;
    ASSERT_EQ(set.recovery[e].exponent, e);
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(WordAt(data, 0), want[e][0]) << "exponent " << e;
    EXPECT_EQ(WordAt(data, 5), want[e][1]) << "exponent " << e;
    for (size_t w = 1; w < 256; ++w) {
      if (w != 5) {
        EXPECT_EQ(WordAt(data, w), 0) << "exponent " << e << " word " << w;
      }
    }
  }

  // The description and the checksums, from the format's definitions.
  ASSERT_EQ(set.files.size(), 1u);
  const DescribedFile& f = set.files[0];
  EXPECT_EQ(f.name, "hand.bin");
  EXPECT_EQ(f.length, 1300u);
  EXPECT_EQ(f.md5, Md5::Of(file.data(), file.size()));
  EXPECT_EQ(f.md5First16k, f.md5);
  Bytes idInput(f.md5.begin(), f.md5.end());
  const Bytes length = Le64(1300);
  idInput.insert(idInput.end(), length.begin(), length.end());
  idInput.insert(idInput.end(), f.name.begin(), f.name.end());
  EXPECT_EQ(f.id, Md5::Of(idInput.data(), idInput.size()));
  ASSERT_EQ(f.slices.size(), 3u);
  Bytes padded(file.begin() + 1024, file.end());
  padded.resize(512, 0);
  EXPECT_EQ(f.slices[2].md5, Md5::Of(padded.data(), padded.size()));
  EXPECT_EQ(f.slices[0].md5, Md5::Of(file.data(), 512));
  EXPECT_EQ(set.sliceSize, 512u);
  Bytes mainBody = Le64(512);
  mainBody.insert(mainBody.end(), {1, 0, 0, 0});
  mainBody.insert(mainBody.end(), f.id.begin(), f.id.end());
  EXPECT_EQ(set.setId, Md5::Of(mainBody.data(), mainBody.size()));
  EXPECT_EQ(set.creator, "vamor");
}

TEST(RecoveryFileName, NamedAsPar2cmdlineNamesThem) {
  struct Case {
    uint32_t first, count, end, largest;
    const char* name;
  };
  // As par2 create -u -n3 names its files for 9, 10 and 100 recovery slices.
  const Case cases[] = {
      {0, 3, 9, 3, "S.vol0+3.par2"},      {6, 3, 9, 3, "S.vol6+3.par2"},      {0, 4, 10, 4, "S.vol00+4.par2"},
      {7, 3, 10, 4, "S.vol07+3.par2"},    {0, 34, 100, 34, "S.vol000+34.par2"}, {67, 33, 100, 34, "S.vol067+33.par2"},
      {0, 10, 10, 10, "S.vol00+10.par2"},
  };
  for (const Case& c : cases) EXPECT_EQ(RecoveryFileName("S", c.first, c.count, c.end, c.largest), c.name);
}

TEST(Protect, RecoveryFilesEachFitTheSizeAsked) {
  testing::ScratchFolder dir("split");
  testing::WriteBytes(dir / "a", testing::PatternBytes(20000, 1));
  const GfTables tables;
  const TableGfField field(tables);
  ProtectOptions options;
  options.sliceSize = 512;
  // 40 slices, 10 recovery slices of 580 bytes each; the other packets take
  // 1,168 bytes: four recovery slices to a file of 3,500 bytes.
  options.recoveryPercent = 25;
  options.maxRecoveryFileSize = 3500;
  const ProtectReport report = Protect({{"a", dir / "a"}}, dir / "a.par2", options, field, tables);
  ASSERT_TRUE(report.ok) << report.error;
  ASSERT_EQ(report.recoverySlices, 10u);
  uint32_t slices = 0;
  for (size_t k = 1; k < report.written.size(); ++k) {
    EXPECT_LE(fs::file_size(report.written[k]), 3500u) << report.written[k];
    const RecoverySet one = ReadRecoverySet({report.written[k]});
    EXPECT_TRUE(one.Usable()) << report.written[k] << ": each file is enough on its own";
    slices += static_cast<uint32_t>(one.recovery.size());
  }
  ASSERT_EQ(report.written.size(), 4u);
  EXPECT_EQ(report.written[1].filename(), "a.vol00+4.par2");
  EXPECT_EQ(report.written[3].filename(), "a.vol08+2.par2");
  EXPECT_EQ(slices, 10u);
}

// n volumes of a size and a manifest.
std::vector<uint64_t> VolumeLengths(size_t n, uint64_t size, uint64_t manifest) {
  std::vector<uint64_t> lengths(n, size);
  lengths.push_back(manifest);
  return lengths;
}

TEST(SliceSize, DefaultAndSmallestKeepTheFormatsLimits) {
  struct Case {
    std::vector<uint64_t> lengths;
    uint64_t largestFile;  // 0: the largest of lengths
    uint64_t medium;       // what a recovery file must fit; 0: the largest file
    uint64_t smallest, chosen;
  };
  const Case cases[] = {
      {{1000}, 0, 0, 512, 4096},
      // Two floppies: 1/50 of one, so that the set has 100 slices or more.
      {{1474560, 1474560, 1000}, 0, 0, 512, 29696},
      {{uint64_t{1} << 30}, 0, 0, 32768, 10737664},
      {{(uint64_t{1} << 30) + 1}, 0, 0, 33280, 10737664},
      // 1 GiB into 1440 KB volumes, which may reach 1,444,178 bytes: a slice
      // of a whole volume leaves no room in a recovery file of that size for
      // the packets beside it, half of one does.
      {{uint64_t{1} << 30}, 1444178, 0, 32768, 722432},
      // The same set protected: half its largest volume.
      {VolumeLengths(745, 1441347, 80000), 0, 0, 33792, 720896},
      // ... and with recovery files of two volumes' size: a whole volume.
      {VolumeLengths(745, 1441347, 80000), 0, 3000000, 33792, 1441792},
      // Five floppy volumes: 1/20 of one.
      {VolumeLengths(5, 1441347, 600), 0, 0, 512, 72192},
      // No part leaves room in so small a recovery file: 1/50, for 100 slices.
      {{1000000, 1000000}, 0, 10000, 512, 20480},
      {std::vector<uint64_t>(40000, 10), 0, 0, 0, 0},  // more files than slices allowed: no size serves
  };
  for (const Case& c : cases) {
    const uint64_t chosen = DefaultSliceSize(c.lengths, c.largestFile, c.medium);
    if (c.smallest == 0) {
      EXPECT_EQ(SmallestSliceSize(c.lengths), 0u);
      EXPECT_EQ(chosen, 0u);
      continue;
    }
    EXPECT_EQ(SmallestSliceSize(c.lengths), c.smallest);
    EXPECT_EQ(chosen, c.chosen) << c.lengths.size() << " files";
    EXPECT_LE(SliceCountOf(c.lengths, chosen), kMaxInputSlices);
    EXPECT_EQ(chosen % 512, 0u);
    // The largest file is a whole number of slices with less than a sector
    // of padding each.
    const uint64_t largest = c.largestFile ? c.largestFile : *std::max_element(c.lengths.begin(), c.lengths.end());
    const uint64_t parts = (largest + chosen - 1) / chosen;
    if (chosen > 4096) {
      EXPECT_LT(parts * chosen - largest, parts * 512) << chosen;
    }
  }
}

// ---- the reader on hostile bytes ---------------------------------------------

struct Written {
  Bytes index;
  Bytes volume;
  RecoverySet set;
};

Written WriteSmallSet(const testing::ScratchFolder& dir) {
  testing::WriteBytes(dir / "one", testing::PatternBytes(1500, 7));
  testing::WriteBytes(dir / "two", testing::PatternBytes(700, 8));
  const GfTables tables;
  const TableGfField field(tables);
  ProtectOptions options;
  options.sliceSize = 512;
  options.recoveryPercent = 50;
  const ProtectReport report =
      Protect({{"one", dir / "one"}, {"two", dir / "two"}}, dir / "s.par2", options, field, tables);
  EXPECT_TRUE(report.ok) << report.error;
  Written w;
  w.index = testing::ReadBytes(report.written.at(0));
  w.volume = testing::ReadBytes(report.written.at(1));
  w.set = ReadRecoverySet(report.written);
  return w;
}

RecoverySet ReadBytesAsSet(const std::vector<Bytes>& files) {
  Par2Reader reader;
  for (size_t i = 0; i < files.size(); ++i) reader.AddBytes("f" + std::to_string(i), files[i]);
  return reader.Finish();
}

// Offset of the first packet of a type in a file's bytes.
size_t FindPacket(const Bytes& bytes, const char* type16) {
  for (size_t at = 0; at + 64 <= bytes.size(); at += 4) {
    if (std::memcmp(bytes.data() + at, "PAR2\0PKT", 8) == 0 && std::memcmp(bytes.data() + at + 48, type16, 16) == 0) {
      return at;
    }
  }
  ADD_FAILURE() << "no packet of that type";
  return 0;
}

Bytes MainBytes(uint64_t sliceSize, uint32_t count, const std::vector<Md5Digest>& ids) {
  Bytes body = Le64(sliceSize);
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(count >> (8 * i)));
  for (const Md5Digest& id : ids) body.insert(body.end(), id.begin(), id.end());
  return body;
}

TEST(Par2Reader, HostileBytesAreSkippedOrRefusedNeverTrusted) {
  testing::ScratchFolder dir("hostile");
  const Written w = WriteSmallSet(dir);
  ASSERT_TRUE(w.set.Usable());
  ASSERT_EQ(w.set.files.size(), 2u);
  ASSERT_EQ(w.set.recovery.size(), 3u);
  const Md5Digest id0 = w.set.files[0].id;
  const Md5Digest id1 = w.set.files[1].id;
  const Md5Digest setId = w.set.setId;
  const char kFileDesc[] = "PAR 2.0\0FileDesc";
  const char kMain[] = "PAR 2.0\0Main\0\0\0\0";
  const char kRecv[] = "PAR 2.0\0RecvSlic";

  struct Case {
    const char* what;
    std::function<std::vector<Bytes>()> files;
    bool usable;
    size_t recovery;  // recovery slices kept
    size_t checkedFiles;  // files with slice checksums
  };
  const std::vector<Case> cases = {
      {"as written", [&] { return std::vector<Bytes>{w.index, w.volume}; }, true, 3, 2},
      {"nothing", [&] { return std::vector<Bytes>{}; }, false, 0, 0},
      {"an empty file and zeros", [&] { return std::vector<Bytes>{Bytes{}, Bytes(4096, 0)}; }, false, 0, 0},
      {"three bytes before the index, its last bytes cut",
       [&] {
         Bytes b{1, 2, 3};
         b.insert(b.end(), w.index.begin(), w.index.end() - 10);
         return std::vector<Bytes>{b};
       },
       true, 0, 2},
      {"a byte of a file description flipped (the volume file holds another)",
       [&] {
         Bytes b = w.index;
         b[FindPacket(b, kFileDesc) + 70] ^= 1;
         return std::vector<Bytes>{b, w.volume};
       },
       true, 3, 2},
      {"a byte of a file description flipped, no other copy",
       [&] {
         Bytes b = w.index;
         b[FindPacket(b, kFileDesc) + 70] ^= 1;
         return std::vector<Bytes>{b};
       },
       false, 0, 2},
      {"the main packet's length made huge",
       [&] {
         Bytes b = w.index;
         b[FindPacket(b, kMain) + 14] = 0x7F;
         return std::vector<Bytes>{b};
       },
       false, 0, 0},
      {"a recovery slice's data changed: that slice only is dropped",
       [&] {
         Bytes b = w.volume;
         b[FindPacket(b, kRecv) + 100] ^= 0x40;
         return std::vector<Bytes>{w.index, b};
       },
       true, 2, 2},
      {"a main packet (sound MD5) counting more files than it lists",
       [&] { return std::vector<Bytes>{Packet(PacketType::kMain, setId, MainBytes(512, 3, {id0, id1}))}; }, false,
       0, 0},
      {"a main packet of slice size 0",
       [&] { return std::vector<Bytes>{Packet(PacketType::kMain, setId, MainBytes(0, 2, {id0, id1}))}; }, false, 0,
       0},
      {"a main packet of slice size 6 (no multiple of 4)",
       [&] { return std::vector<Bytes>{Packet(PacketType::kMain, setId, MainBytes(6, 2, {id0, id1}))}; }, false, 0,
       0},
      {"a main packet listing one file twice",
       [&] { return std::vector<Bytes>{Packet(PacketType::kMain, setId, MainBytes(512, 2, {id0, id0}))}; }, false,
       0, 0},
      {"a main packet whose slices would be more than 32,768",
       [&] {
         const Bytes main = MainBytes(4, 2, {id0, id1});
         Bytes all = Packet(PacketType::kMain, setId, main);
         DescribedFile big = w.set.files[0];
         big.length = 1u << 20;
         const Bytes desc = Packet(PacketType::kFileDescription, setId, FileDescriptionBody(big));
         all.insert(all.end(), desc.begin(), desc.end());
         return std::vector<Bytes>{all};
       },
       false, 0, 0},
      {"slice checksums of the wrong count, recovery slices of the wrong size and exponent",
       [&] {
         Bytes all = w.index;
         // Packets of the same set, sound MD5s, wrong insides: they come first.
         DescribedFile shortFile = w.set.files[0];
         shortFile.slices.pop_back();
         Bytes bad = Packet(PacketType::kSliceChecksums, setId, SliceChecksumBody(shortFile));
         Bytes recv{0, 0, 0, 0};
         recv.resize(4 + 100, 0);
         const Bytes r1 = Packet(PacketType::kRecoverySlice, setId, recv);
         Bytes far{0x70, 0x11, 0x01, 0x00};  // exponent 70,000
         far.resize(4 + 512, 0);
         const Bytes r2 = Packet(PacketType::kRecoverySlice, setId, far);
         bad.insert(bad.end(), r1.begin(), r1.end());
         bad.insert(bad.end(), r2.begin(), r2.end());
         bad.insert(bad.end(), all.begin(), all.end());
         return std::vector<Bytes>{bad};
       },
       true, 0, 1},
      {"packets of another recovery set beside the set's own",
       [&] {
         Md5Digest other = setId;
         other[0] ^= 0xFF;
         Bytes foreign{0, 0, 0, 0};
         foreign.resize(4 + 512, 0x55);
         Bytes all = Packet(PacketType::kRecoverySlice, other, foreign);
         all.insert(all.end(), w.index.begin(), w.index.end());
         return std::vector<Bytes>{all};
       },
       true, 0, 2},
  };
  for (const Case& c : cases) {
    const RecoverySet set = ReadBytesAsSet(c.files());
    EXPECT_EQ(set.Usable(), c.usable) << c.what;
    EXPECT_EQ(set.recovery.size(), c.recovery) << c.what;
    size_t checked = 0;
    for (size_t i = 0; i < set.files.size(); ++i) {
      if (!set.files[i].slices.empty()) {
        ++checked;
        if (set.files[i].described) {
          EXPECT_EQ(set.files[i].slices.size(), set.SliceCount(i)) << c.what;
        }
      }
    }
    if (set.found) {
      EXPECT_EQ(checked, c.checkedFiles) << c.what;
    }
    for (const RecoveryData& r : set.recovery) EXPECT_EQ(r.data.size(), set.sliceSize) << c.what;
    if (c.usable) {
      // What was kept is what was written.
      for (size_t i = 0; i < set.files.size(); ++i) {
        EXPECT_EQ(set.files[i].md5, w.set.files[i].md5) << c.what;
        EXPECT_EQ(set.files[i].name, w.set.files[i].name) << c.what;
      }
    }
    if (c.what != std::string("as written") && c.usable && c.recovery == 3) {
      EXPECT_FALSE(set.problems.empty()) << c.what << ": the damage is said";
    }
  }
}

}  // namespace
}  // namespace vamor::recovery
