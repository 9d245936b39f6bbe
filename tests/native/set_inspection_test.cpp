// The read-only walk over a set and the bundle scan: what each kind of
// damage is reported as and where, what the stream loses with it (a bad
// block in the middle exactly 4096 bytes, so later bytes keep their place),
// and how a stream fed in any pieces is told to be a bundle or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "inspect/bundle_scan.h"
#include "codec/codec.h"
#include "common/byte_order.h"
#include "inspect/set_inspection.h"
#include "archive/volume_format.h"
#include "platform/fs.h"
#include "tests/native/support_archive_files.h"
#include "tests/native/support_scripted_ui.h"

namespace vamor::test {
namespace {

// The stream as the walk gave it, '?' for every lost byte; where gaps of
// unknown size fell.
class StreamRecorder final : public SetVisitor {
 public:
  explicit StreamRecorder(bool goOn) : m_goOn(goOn) {}
  void Block(const uint8_t* data, int size) override { stream.append(reinterpret_cast<const char*>(data), size); }
  void Lost(int64_t size) override {
    if (size == kUnknownSize) {
      gaps.push_back(stream.size());
    } else {
      stream += std::string(static_cast<size_t>(size), '?');
    }
  }
  bool Problem(const SetProblem& p) override {
    problems.push_back(p);
    return m_goOn;
  }
  std::string stream;
  std::vector<size_t> gaps;
  std::vector<SetProblem> problems;

 private:
  bool m_goOn;
};

class SetWalkTest : public ::testing::Test {
 protected:
  ArchiveSandbox sandbox;
  ScriptedUi ui;
  std::string base = sandbox.Path("SET");

  // stream backed up as one file into volumes of one record each.
  void Make(const std::string& stream) {
    WriteBytes(sandbox.Path("stream"), stream);
    ASSERT_EQ(VamorZip(test::TestContext(), sandbox.Path("stream").c_str(), base.c_str(), 0, "x", 0), 0);
  }
  std::string Volume(int place) const { return VolumeNames(base, place).back(); }
};

const std::string kStream = MixedBytes(4 * 4096 + 1000, 5);  // five blocks, five volumes

TEST_F(SetWalkTest, ASoundSetGivesItsStreamAndEveryVolume) {
  Make(kStream);
  StreamRecorder r(false);
  const SetWalk walk = WalkSet(base, r);
  EXPECT_TRUE(r.stream == kStream);
  EXPECT_TRUE(r.problems.empty());
  ASSERT_EQ(walk.volumes.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(walk.volumes[static_cast<size_t>(i)].header.VolumeNumber, i + 1);
    EXPECT_EQ(walk.volumes[static_cast<size_t>(i)].header.MoreVolumes, i < 4 ? 1 : 0);
    EXPECT_EQ(walk.volumes[static_cast<size_t>(i)].records, 1);
  }
  EXPECT_EQ(walk.expandedBytes, static_cast<int64_t>(kStream.size()));
  EXPECT_TRUE(walk.streamComplete);
}

struct Damage {
  const char* name;
  void (*apply)(const std::string& base);
  SetProblemKind kind;
  int volume;
  int64_t offset;
  int setSizeAtLeast;
  bool setSizeKnown;
  // The stream as a walk that goes on gives it: 'k' kept block, '?' 4096
  // lost bytes, 'l' the lost last block (1000 bytes), '|' a gap.
  const char* stream;
};

std::string Vol(const std::string& base, int place) { return VolumeNames(base, place).back(); }
void Remove(const std::string& path) { std::remove(path.c_str()); }
void BadToken(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  std::fseek(f, 16, SEEK_SET);
  std::fputc(0x9F, f);
  std::fputc(0xFF, f);
  std::fclose(f);
}

const Damage kDamages[] = {
    {"missing_vol3", [](const std::string& b) { Remove(Vol(b, 3)); },
     SetProblemKind::kMissingVolume, 3, -1, 3, false, "kk|kk"},
    {"cut_header", [](const std::string& b) { Truncate(Vol(b, 2), 5); },
     SetProblemKind::kCutHeader, 2, 0, 2, false, "k|kkk"},
    {"bad_length", [](const std::string& b) { PatchLe32(Vol(b, 4), 12, 0); },
     SetProblemKind::kBadRecordLength, 4, 12, 5, false, "kkk|k"},
    {"cut_record_middle", [](const std::string& b) { Truncate(Vol(b, 2), 30); },
     SetProblemKind::kCutRecord, 2, 12, 3, false, "k|kkk"},
    {"cut_last_record", [](const std::string& b) { Truncate(Vol(b, 5), 30); },
     SetProblemKind::kCutRecord, 5, 12, 5, true, "kkkkl"},
    {"cut_length_field", [](const std::string& b) { Truncate(Vol(b, 5), 14); },
     SetProblemKind::kCutRecord, 5, 12, 5, true, "kkkkl"},
    {"bad_token_middle", [](const std::string& b) { BadToken(Vol(b, 2)); },
     SetProblemKind::kUndecodableBlock, 2, 12, 3, false, "k?kkk"},
    {"bad_token_last", [](const std::string& b) { BadToken(Vol(b, 5)); },
     SetProblemKind::kUndecodableBlock, 5, 12, 5, true, "kkkkl"},
    {"wrong_number", [](const std::string& b) { PatchLe32(Vol(b, 3), 4, 9); },
     SetProblemKind::kWrongVolumeNumber, 3, 4, 4, false, "kkkkk"},
    {"total_differs", [](const std::string& b) { PatchLe32(Vol(b, 4), 8, 1); },
     SetProblemKind::kTotalSizeDiffers, 4, 8, 5, false, "kkkkk"},
};

class SetDamageTest : public SetWalkTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(SetDamageTest, IsNamedWhereItIsAndLosesOnlyItsBytes) {
  const Damage& d = GetParam();
  Make(kStream);
  d.apply(base);

  StreamRecorder stop(false);
  const SetWalk stopped = WalkSet(base, stop);
  ASSERT_EQ(stop.problems.size(), 1u);
  const SetProblem& p = stop.problems[0];
  EXPECT_EQ(p.kind, d.kind) << DescribeProblem(p);
  EXPECT_EQ(p.volume, d.volume) << DescribeProblem(p);
  EXPECT_EQ(p.path, Volume(d.volume));
  EXPECT_EQ(p.offset, d.offset) << DescribeProblem(p);
  EXPECT_EQ(p.setSizeAtLeast, d.setSizeAtLeast) << DescribeProblem(p);
  EXPECT_EQ(p.setSizeKnown, d.setSizeKnown) << DescribeProblem(p);
  EXPECT_TRUE(stopped.stopped);

  // Before a gap the stream keeps its place; after it, the stream's own end.
  std::string before, after;
  bool pastGap = false;
  for (const char* c = d.stream; *c; ++c) {
    if (*c == '|') {
      pastGap = true;
      continue;
    }
    std::string& part = pastGap ? after : before;
    const size_t at = before.size();
    if (*c == 'k') part += pastGap ? std::string(4096, 'k') : kStream.substr(at, 4096);
    if (*c == '?') part += std::string(4096, '?');
    if (*c == 'l') part += std::string(1000, '?');
  }
  // The blocks after a gap run to the stream's end, whose last holds 1000 bytes.
  if (!after.empty()) after = kStream.substr(kStream.size() - (after.size() - 4096 + 1000));
  StreamRecorder goOn(true);
  WalkSet(base, goOn);
  ASSERT_EQ(goOn.gaps.size(), pastGap ? 1u : 0u);
  EXPECT_EQ(goOn.stream.size(), before.size() + after.size());
  EXPECT_TRUE(goOn.stream == before + after) << "lost bytes at the wrong place or of the wrong size";
  if (pastGap) {
    EXPECT_EQ(goOn.gaps[0], before.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, SetDamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Volumes of several records (noise: each block a record of about 4100
// bytes; 16 blocks in volumes of 20000 bytes, which take 5, 5, 5 and 1):
// the walk past damage that used to end a volume's reading or the set's.
struct Resync {
  const char *name;
  void (*apply)(const std::string &base);
  SetProblemKind first; // the first problem reported
  // Blocks of the stream the walk gives, in order: 'k' each kept block,
  // '?' a lost block of known size, '|' a gap of unknown size.
  const char *stream;
};

void Swap(const std::string &a, const std::string &b) {
  const std::string middle = a + ".swap";
  std::rename(a.c_str(), middle.c_str());
  std::rename(b.c_str(), a.c_str());
  std::rename(middle.c_str(), b.c_str());
}

// The offset of record n (from 0) of a volume file.
long RecordAt(const std::string &path, int n) {
  FILE *f = std::fopen(path.c_str(), "rb");
  long at = kVolumeHeaderSize;
  for (int i = 0; i < n; ++i) {
    uint8_t length[4] = {};
    std::fseek(f, at, SEEK_SET);
    if (std::fread(length, 1, 4, f) != 4)
      break;
    at += 4 + LoadLe32(length);
  }
  std::fclose(f);
  return at;
}

const Resync kResyncs[] = {
    // Volume 2's second record (block 7): a Length no record has; from its
    // third on the records are read again.
    {"bad_length_mid_volume",
     [](const std::string &b) {
       PatchLe32(VolumeNames(b, 2).back(),
                 RecordAt(VolumeNames(b, 2).back(), 1), 0);
     },
     SetProblemKind::kBadRecordLength, "kkkkkk|kkkkkkkkk"},
    // Volume 1's header and first Length zeroed: the header is rebuilt from
    // the others', the records after the first are read.
    {"zeroed_first_header",
     [](const std::string &b) {
       PatchLe32(VolumeNames(b, 1).back(), 0, 0);
       PatchLe32(VolumeNames(b, 1).back(), 4, 0);
       PatchLe32(VolumeNames(b, 1).back(), 8, 0);
       PatchLe32(VolumeNames(b, 1).back(), 12, 0);
     },
     SetProblemKind::kHeaderRebuilt, "|kkkkkkkkkkkkkkk"},
    // Volumes 2 and 3 exchanged by name: read in their headers' order.
    {"swapped_by_name",
     [](const std::string &b) {
       Swap(VolumeNames(b, 2).back(), VolumeNames(b, 3).back());
     },
     SetProblemKind::kVolumeMoved, "kkkkkkkkkkkkkkkk"},
};

class ResyncTest : public SetWalkTest,
                   public ::testing::WithParamInterface<Resync> {};

TEST_P(ResyncTest, TheWalkGoesOnPastTheDamageWithEveryBlockInItsPlace) {
  const Resync &r = GetParam();
  const std::string stream = NoiseBytes(16 * 4096, 9);
  WriteBytes(sandbox.Path("stream"), stream);
  ASSERT_EQ(VamorZip(test::TestContext(), sandbox.Path("stream").c_str(),
                     base.c_str(), 20, "x", 0),
            0);
  ASSERT_TRUE(platform::Exists(Volume(4).c_str()))
      << "want at least four volumes of several records";
  r.apply(base);
  StreamRecorder goOn(true);
  const SetWalk walk = WalkSet(base, goOn);
  ASSERT_FALSE(goOn.problems.empty());
  EXPECT_EQ(goOn.problems[0].kind, r.first)
      << DescribeProblem(goOn.problems[0]);
  // The blocks before a gap from the stream's start, those after it up to its
  // end.
  const std::string want = r.stream;
  const size_t gap = want.find('|');
  const size_t before = gap == std::string::npos ? want.size() : gap;
  const size_t after = gap == std::string::npos ? 0 : want.size() - gap - 1;
  std::string expected;
  for (size_t i = 0; i < before; ++i)
    expected +=
        want[i] == 'k' ? stream.substr(i * 4096, 4096) : std::string(4096, '?');
  if (gap != std::string::npos) {
    expected += stream.substr(stream.size() - after * 4096);
    ASSERT_EQ(goOn.gaps.size(), 1u);
    EXPECT_EQ(goOn.gaps[0], before * 4096);
  }
  EXPECT_TRUE(goOn.stream == expected)
      << "blocks lost, out of order or misplaced";
  EXPECT_EQ(walk.totalSize, static_cast<int32_t>(stream.size()));
}

INSTANTIATE_TEST_SUITE_P(Damages, ResyncTest, ::testing::ValuesIn(kResyncs),
                         [](const auto &info) {
                           return std::string(info.param.name);
                         });

TEST_F(SetWalkTest, ABlockShortOfFullBeforeTheLastIsNamed) {
  // Two records by hand: 100 bytes, then 100 more; only the last may be short.
  const std::string part = MixedBytes(100, 1);
  uint8_t coded[codec::kMaxCompressedSize];
  const int length = codec::CompressToBuffer(test::TestStorage().codec, reinterpret_cast<const uint8_t*>(part.data()), 100, coded);
  FILE* volume = std::fopen((base + ".VXC").c_str(), "w+b");
  VolumeWriteState state;
  state.totalSize = 200;
  ASSERT_EQ(WriteBlockRecord(volume, coded, length, state), 0);
  ASSERT_EQ(WriteBlockRecord(volume, coded, length, state), 0);
  std::fclose(volume);
  StreamRecorder r(false);
  WalkSet(base, r);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].kind, SetProblemKind::kShortBlock);
  EXPECT_EQ(r.problems[0].offset, 12);
}

TEST_F(SetWalkTest, TheExpandedSizeIsComparedWithTotalSize) {
  Make(kStream);
  for (int place = 1; place <= 5; ++place) PatchLe32(Volume(place), 8, static_cast<int32_t>(kStream.size() - 1));
  const SetInspection set = InspectSet(base, true);
  ASSERT_EQ(set.problems.size(), 1u);
  EXPECT_EQ(set.problems[0].kind, SetProblemKind::kTotalSizeMismatch);
  EXPECT_EQ(set.problems[0].volume, 1);
  EXPECT_EQ(set.problems[0].offset, 8);
  EXPECT_EQ(DescribeProblem(set.problems[0]), Volume(1) + " (volume 1 of 5), offset 8: the volumes expand to 17384 "
                                                          "bytes, but the headers' TotalSize is 17383");
}

// A bundle stream of entries (name, size, bytes actually there).
std::string Entry(const std::string& name, int32_t size, const std::string& data) {
  std::string header(4, '\0');
  for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(size) >> (8 * i));
  std::string field = name.substr(0, 80);
  field.resize(80, ' ');
  return header + field + data;
}

struct ScanCase {
  const char* name;
  std::string stream;
  StreamKind kind;
  size_t entries;
};

class BundleScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BundleScanTest, TellsTheKindInAnyPieces) {
  const ScanCase& c = GetParam();
  for (size_t piece : {size_t{1}, size_t{7}, size_t{84}, size_t{4096}}) {
    BundleScanner scanner;
    for (size_t at = 0; at < c.stream.size(); at += piece) {
      scanner.Feed(reinterpret_cast<const uint8_t*>(c.stream.data()) + at, std::min(piece, c.stream.size() - at));
    }
    EXPECT_EQ(scanner.Finish(), c.kind) << "pieces of " << piece;
    EXPECT_EQ(scanner.entries().size(), c.entries) << "pieces of " << piece;
  }
}

const std::string kTwo = Entry("凭证.DBF", 5, "abcde") + Entry("b", 0, "");

INSTANTIATE_TEST_SUITE_P(
    Streams, BundleScanTest,
    ::testing::Values(ScanCase{"empty", "", StreamKind::kEmpty, 0},
                      ScanCase{"two_entries", kTwo, StreamKind::kBundle, 2},
                      ScanCase{"one_empty_file", Entry("a", 0, ""), StreamKind::kBundle, 1},
                      ScanCase{"data_cut", kTwo + Entry("c", 10, "abc"), StreamKind::kDamagedBundle, 3},
                      ScanCase{"header_cut", kTwo + Entry("c", 1, "x").substr(0, 40), StreamKind::kDamagedBundle, 2},
                      ScanCase{"negative_size", kTwo + Entry("c", -1, ""), StreamKind::kDamagedBundle, 2},
                      ScanCase{"one_entry_cut", Entry("a", 10, "abc"), StreamKind::kSingleFile, 1},
                      ScanCase{"control_bytes_in_name", Entry("a\x01", 1, "x") + Entry("b", 9, ""),
                               StreamKind::kSingleFile, 2},
                      ScanCase{"text", std::string(500, 'A'), StreamKind::kSingleFile, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleNames, AreTakenAsTheReaderTakesThem) {
  std::string field = "  name.txt \t";
  field.resize(80, ' ');
  EXPECT_EQ(BundleNameFromField(reinterpret_cast<const uint8_t*>(field.data())), "name.txt");
  field[4] = '\0';
  EXPECT_EQ(BundleNameFromField(reinterpret_cast<const uint8_t*>(field.data())), "na");
  EXPECT_FALSE(IsCleanNameField(reinterpret_cast<const uint8_t*>(field.data())));
  EXPECT_FALSE(IsCleanNameField(reinterpret_cast<const uint8_t*>(std::string(80, ' ').data())));
}

}  // namespace
}  // namespace vamor::test
