// Backup and restore of single files and directories, end to end: volumes
// byte for byte in their layout, restored bytes, messages and percentages.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#ifndef _WIN32
#include <thread>
#endif

#include "codec/codec.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

using test::ArchiveTest;
using test::ReadBytes;
using test::VolumeLayout;

// 0, then the share of bytes read after every chunk of 4096, truncated.
std::vector<int> ChunkPercents(size_t size) {
  // The leading 0 is shown before any chunk is read, so a size of 0 gives just {0}.
  std::vector<int> percents = {0};
  for (size_t done = 0; done < size;) {
    // The last chunk may be short: for 10000 bytes the steps are 4096, 8192 and then 10000 rather
    // than 12288.
    done = std::min(done + 4096, size);
    // The division is done in double, since dividing the integers would give 0 for every chunk but
    // the last.
    percents.push_back(static_cast<int>(static_cast<double>(done) / static_cast<double>(size) * 100.0));
  }
  return percents;
}

// Counts what is measured against a volume's capacity: for each record its 4-byte length and its
// coded bytes, without the volume's 12-byte header. One record of length 4162 counts as 4166.
int32_t RecordBytes(const VolumeLayout& v) {
  int32_t bytes = 0;
  for (int32_t length : v.recordLengths) bytes += 4 + length;
  return bytes;
}

class RoundTrip : public ArchiveTest {};

TEST_F(RoundTrip, SingleFilesOfManySizes) {
  // The sizes lie on both sides of the 4096-byte chunk: 4096 gives one record, while 4097 gives a
  // second one that holds a single byte. The largest still fits one volume of 1440 * 1000 bytes.
  const size_t sizes[] = {1, 4095, 4096, 4097, 10000, 300000};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string source = Path("src.bin");
    const std::string data = test::MixedBytes(size, static_cast<uint32_t>(size));
    test::WriteBytes(source, data);
    ui.Clear();
    // Every size gets a set name of its own, because a single-file backup onto an existing volume
    // would ask before overwriting. The restore can reuse its target, as mode 2 does not ask.
    const std::string set = Path("set" + std::to_string(size));
    ASSERT_EQ(Zip(source, set, 1440, 0), 0);
    EXPECT_EQ(ui.messages(), None());
    EXPECT_EQ(ui.percents(), ChunkPercents(size));
    EXPECT_EQ(ui.trace().front(), std::string("open ") + test::kLabel);
    EXPECT_TRUE(ui.WindowOpenedAndClosed());

    const std::vector<VolumeLayout> volumes = Volumes(set);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_TRUE(volumes[0].headerComplete && volumes[0].recordsComplete);
    EXPECT_EQ(volumes[0].moreVolumes, 0);
    EXPECT_EQ(volumes[0].volumeNumber, 1);
    EXPECT_EQ(volumes[0].totalSize, static_cast<int32_t>(size));
    // Rounds up to whole chunks: 10000 + 4095 divided by 4096 gives 3, and a size of exactly 4096
    // stays at 1.
    EXPECT_EQ(volumes[0].recordLengths.size(), (size + 4095) / 4096);

    ui.Clear();
    ASSERT_EQ(UnZip(set, Path("restored.bin"), 2), 0);
    EXPECT_EQ(ui.messages(), None());
    EXPECT_EQ(ui.percents(), ChunkPercents(size));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    EXPECT_EQ(ReadBytes(Path("restored.bin")), data);
  }
}

// What a display shows beside each percentage: bytes done of the total, the
// volume written or read, and whether it is known to be the last. The
// backup's figures come before a full volume is closed, so the volume of a
// chunk that begins a new one is still the old one's.
TEST_F(RoundTrip, ProgressFiguresComeWithEveryPercentage) {
  struct Figures {
    uint64_t done;
    int64_t total;
    int volume;
    bool last;
    bool operator==(const Figures& o) const {
      return done == o.done && total == o.total && volume == o.volume && last == o.last;
    }
  };
  // Copies the figures ui holds at the moment of the call, so it has to run after the operation
  // and before the next ui.Clear().
  auto seen = [this] {
    std::vector<Figures> list;
    for (const ProgressFigures& f : ui.figures()) list.push_back({f.bytesDone, f.bytesTotal, f.volume, f.lastVolume});
    return list;
  };
  test::WriteBytes(Path("src"), test::NoiseBytes(10000, 1));
  // Noise does not shrink, so a full chunk's record of about 4166 bytes passes the capacity of
  // 4000 by itself. Each of the three chunks gets a volume of its own.
  ASSERT_EQ(Zip(Path("src"), Path("set"), 4, 0), 0);
  ASSERT_EQ(Volumes(Path("set")).size(), 3u);
  // The chunk ending at 8192 is reported while volume 1 is still open, and the one ending at 10000
  // while volume 2 is. Volume 3 therefore never appears here, and a backup does not call any
  // volume the last.
  const std::vector<Figures> backup = {
      {0, 10000, 1, false}, {4096, 10000, 1, false}, {8192, 10000, 1, false}, {10000, 10000, 2, false}};
  EXPECT_TRUE(seen() == backup);

  ui.Clear();
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), 0);
  // The first entry has a total of 0 because no header has been read yet. After that the volume is
  // the one the chunk came from, and last turns true only in volume 3, whose moreVolumes is 0.
  const std::vector<Figures> restore = {
      {0, 0, 1, false}, {4096, 10000, 1, false}, {8192, 10000, 2, false}, {10000, 10000, 3, true}};
  EXPECT_TRUE(seen() == restore);
}

TEST_F(RoundTrip, PercentagesOfTenThousandBytes) {
  test::WriteBytes(Path("src"), test::NoiseBytes(10000, 1));
  ASSERT_EQ(Zip(Path("src"), Path("set"), 1440, 0), 0);
  // The shares are 40.96, 81.92 and 100, cut to whole numbers. Being literal, these values also
  // guard the rule that ChunkPercents computes for the other tests.
  EXPECT_EQ(ui.percents(), (std::vector<int>{0, 40, 81, 100}));
  ui.Clear();
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), 0);
  EXPECT_EQ(ui.percents(), (std::vector<int>{0, 40, 81, 100}));
}

TEST_F(RoundTrip, DirectoryWithAwkwardNames) {
  const std::string src = Path("src");
  test::MakeDirectory(src);
  const std::string name80(80, 'n');
  // Built from another letter than name80. With the same letter its cut form would be the same
  // name, and one file would overwrite the other on restore.
  const std::string name81 = std::string(80, 'm') + "Z";
  struct File {
    std::string name;      // as stored in the source directory
    std::string restored;  // as it comes back
    std::string data;
  };
  const std::vector<File> files = {
      {"plain.txt", "plain.txt", test::MixedBytes(20000, 7)},
      {"empty", "empty", ""},
      {"k512", "k512", test::NoiseBytes(1024, 3)},  // a whole multiple of 512
      {name80, name80, "eighty"},
      {name81, std::string(80, 'm'), "eighty-one, cut to eighty"},
      {" leading", "leading", "the space goes"},
      {"凭证乗.dat", "凭证乗.dat", "a GBK name whose second byte is a backslash byte"},
  };
  for (const File& f : files) test::WriteBytes(Join(src, f.name), f.data);
  // The folder and the file in it must not come back. They are left out of files, so the
  // comparison of the full listing at the end would fail on either.
  test::MakeDirectory(Join(src, "subdir"));
  test::WriteBytes(Join(Join(src, "subdir"), "below"), "not gathered");

  ASSERT_EQ(Zip(src, Path("set"), 1440, 1), 0);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  EXPECT_FALSE(test::PathExists(sandbox.BundlePath())) << "the bundle is deleted after a backup";
  size_t bundleSize = 0;
  // A folder is first packed into one bundle, where every file takes 84 bytes besides its data;
  // the empty file adds just those 84. The volumes and the percentages then count bytes of the
  // bundle, not of the separate files.
  for (const File& f : files) bundleSize += 84 + f.data.size();
  const std::vector<VolumeLayout> volumes = Volumes(Path("set"));
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].totalSize, static_cast<int32_t>(bundleSize));

  ui.Clear();
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 1), 0);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(ui.percents(), ChunkPercents(bundleSize));
  EXPECT_TRUE(ui.WindowOpenedAndClosed());
  EXPECT_FALSE(test::PathExists(sandbox.BundlePath())) << "the bundle is deleted after unpacking";
  std::vector<std::string> expectedNames;
  for (const File& f : files) {
    EXPECT_EQ(ReadBytes(Join(Path("out"), f.restored)), f.data) << f.restored;
    expectedNames.push_back(f.restored);
  }
  // The names were gathered in the order of files, while the listing is compared in sorted order.
  std::sort(expectedNames.begin(), expectedNames.end());
  EXPECT_EQ(test::ListNames(Path("out")), expectedNames);
}

// Every volume but the last holds more record bytes than the capacity and
// was closed at the first chunk that found it so; the last holds the rest.
void ExpectCutAtCapacity(const std::vector<VolumeLayout>& volumes, int32_t capacity, int32_t total) {
  for (size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const VolumeLayout& v = volumes[i];
    // A failed ASSERT leaves only this helper, not the calling test. Within it, the check for an
    // empty recordLengths must stay ahead of the call of back().
    ASSERT_TRUE(v.headerComplete && v.recordsComplete);
    EXPECT_EQ(v.volumeNumber, static_cast<int32_t>(i + 1));
    EXPECT_EQ(v.totalSize, total);
    EXPECT_EQ(v.moreVolumes, i + 1 < volumes.size() ? 1 : 0);
    ASSERT_FALSE(v.recordLengths.empty());
    // The bytes the volume held before its last record. Had they passed the capacity already, that
    // record would belong to the next volume. At capacity 0 this allows exactly one record, since
    // 0 is not above 0.
    const int32_t withoutLast = RecordBytes(v) - 4 - v.recordLengths.back();
    EXPECT_LE(withoutLast, capacity);
    if (i + 1 < volumes.size()) {
      EXPECT_GT(RecordBytes(v), capacity);
    }
  }
}

TEST_F(RoundTrip, SeveralVolumesAtSmallCapacities) {
  const std::string data = test::MixedBytes(150000, 11);
  test::WriteBytes(Path("src"), data);
  const struct {
    // 150000 bytes make 37 chunks (36.6 rounded up), and at size 0 each chunk fills a volume. At
    // the other sizes the count depends on how well the data compresses, so only the cutting rule
    // is checked.
    int volumeSize;
    size_t volumes;  // 0: more than one, count not fixed
  } cases[] = {{0, 37}, {1, 0}, {9, 0}, {20, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volumeSize);
    ui.Clear();
    const std::string set = Path("set" + std::to_string(c.volumeSize));
    ASSERT_EQ(Zip(Path("src"), set, c.volumeSize, 0), 0);
    EXPECT_EQ(ui.messages(), None());
    const std::vector<VolumeLayout> volumes = Volumes(set);
    if (c.volumes) {
      EXPECT_EQ(volumes.size(), c.volumes);
    } else {
      EXPECT_GT(volumes.size(), 1u);
    }
    // A volume size counts units of 1000 bytes, not 1024, so 9 stands for a capacity of 9000.
    ExpectCutAtCapacity(volumes, c.volumeSize * 1000, 150000);
    if (c.volumeSize == 0) {
      for (const VolumeLayout& v : volumes) EXPECT_EQ(v.recordLengths.size(), 1u);
    }
    ui.Clear();
    ASSERT_EQ(UnZip(set, Path("out"), 2), 0);
    EXPECT_EQ(ui.messages(), None());
    EXPECT_EQ(ui.percents(), ChunkPercents(data.size()));
    EXPECT_EQ(ReadBytes(Path("out")), data);
  }
}

// A chunk whose record is exactly 1000 bytes: noise of n bytes padded with
// one value, n found by trying.
std::string ChunkWithRecordOf(int32_t recordBytes) {
  // Room for the longest result the codec can give, because noise may come out longer than it went
  // in.
  uint8_t coded[codec::kMaxCompressedSize];
  for (uint32_t seed = 1; seed < 50; ++seed) {
    for (size_t noise = 800; noise < 1200; ++noise) {
      // The run of zeros codes to very little, so the length of the noise sets the size of the
      // record. Stepping it byte by byte, with up to 49 seeds, moves the record size past the
      // wanted value in small steps.
      std::string chunk = test::NoiseBytes(noise, seed) + std::string(4096 - noise, '\0');
      const int length = codec::CompressToBuffer(test::TestStorage().codec, reinterpret_cast<const uint8_t*>(chunk.data()), 4096, coded);
      if (4 + length == recordBytes) return chunk;
    }
  }
  // An empty string means that no combination matched. The caller has to check the size before
  // using the chunk.
  return {};
}

TEST_F(RoundTrip, AVolumeThatReachesItsCapacityExactlyTakesTheNextRecordToo) {
  const std::string first = ChunkWithRecordOf(1000);
  ASSERT_EQ(first.size(), 4096u) << "no chunk with a record of 1000 bytes found";
  // The searched chunk must come first and be exactly 4096 bytes long, so that Zip reads it as one
  // chunk and codes it to the same record. The two other chunks follow it.
  const std::string data = first + test::MixedBytes(4096, 5) + test::MixedBytes(3000, 6);
  test::WriteBytes(Path("src"), data);
  ASSERT_EQ(Zip(Path("src"), Path("set"), 1, 0), 0);
  const std::vector<VolumeLayout> volumes = Volumes(Path("set"));
  ASSERT_EQ(volumes.size(), 2u);
  // A volume is closed only when it holds more than its capacity. After the first record it holds
  // 4 + 996 = 1000, which is not above 1000, so the second record joins it and the third begins
  // volume 2.
  EXPECT_EQ(volumes[0].recordLengths.size(), 2u);
  EXPECT_EQ(volumes[0].recordLengths[0], 996);
  EXPECT_EQ(volumes[0].moreVolumes, 1);
  EXPECT_EQ(volumes[1].recordLengths.size(), 1u);
  EXPECT_EQ(volumes[1].moreVolumes, 0);
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), 0);
  EXPECT_EQ(ReadBytes(Path("out")), data);
}

TEST_F(RoundTrip, InputEndingRightAfterTheCapacityWasPassedBeginsNoVolume) {
  const std::string data = test::NoiseBytes(4096, 9);  // one record of 4166 bytes
  test::WriteBytes(Path("src"), data);
  // The one record passes the capacity of 1000, but a volume is closed only when a further chunk
  // arrives. None does, so moreVolumes stays 0 and no empty second volume is left behind.
  ASSERT_EQ(Zip(Path("src"), Path("set"), 1, 0), 0);
  const std::vector<VolumeLayout> volumes = Volumes(Path("set"));
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].recordLengths, (std::vector<int32_t>{4162}));
  EXPECT_EQ(volumes[0].moreVolumes, 0);
  EXPECT_FALSE(test::PathExists(Path("set.001")));
}

TEST_F(RoundTrip, AVolumeEndingRightAfterItsHeaderIsSimplyFinished) {
  const std::string data = test::NoiseBytes(12000, 4);  // three records of about 4166
  test::WriteBytes(Path("src"), data);
  ASSERT_EQ(Zip(Path("src"), Path("set"), 5, 0), 0);
  const std::vector<std::string> names = test::VolumeNames(Path("set"), 4);
  ASSERT_TRUE(test::PathExists(names[1]));
  ASSERT_FALSE(test::PathExists(names[2])) << "the set was meant to have two volumes";
  // Shift the set by one volume, numbered anew, and put a volume of a header
  // alone in front.
  std::rename(names[1].c_str(), names[2].c_str());
  // The second volume had to move first. In the other order this rename would land on a volume
  // that is still needed.
  std::rename(names[0].c_str(), names[1].c_str());
  // Offset 4 holds the volume number, counted from 1. Both moved volumes go up by one to match
  // their new places.
  test::PatchLe32(names[1], 4, 2);
  test::PatchLe32(names[2], 4, 3);
  // The front volume says that more follow and that it is number 1, and takes the total size from
  // bytes 8 to 11 of the old first volume. The explicit length 8 is needed because the literal
  // contains zero bytes and would otherwise end after its first byte.
  test::WriteBytes(names[0], std::string("\1\0\0\0\1\0\0\0", 8) + ReadBytes(names[1])->substr(8, 4));
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), 0);
  EXPECT_EQ(ui.messages(), None());
  EXPECT_EQ(ReadBytes(Path("out")), data);
}

TEST_F(RoundTrip, AnyMoreVolumesValueButZeroMeansMore) {
  const std::string data = test::NoiseBytes(12000, 8);
  test::WriteBytes(Path("src"), data);
  ASSERT_EQ(Zip(Path("src"), Path("set"), 5, 0), 0);
  ASSERT_EQ(Volumes(Path("set")).size(), 2u);
  // Backups write 0 or 1 here. With 2 the restore must still go on to set.001, or the target would
  // end after the first volume's chunks.
  test::PatchLe32(Path("set.VXC"), 0, 2);
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), 0);
  EXPECT_EQ(ReadBytes(Path("out")), data);
}

// The percentage shows such a set as done; the restore then finds that the
// stream is not the size its header gives.
TEST_F(RoundTrip, ATotalSizeOfZeroInTheHeaderShowsAsDoneAndFails) {
  test::WriteBytes(Path("src"), test::MixedBytes(9000, 2));
  ASSERT_EQ(Zip(Path("src"), Path("set"), 1440, 0), 0);
  // Offset 8 holds the total size. The records stay whole, so only the comparison with the header
  // can make the restore fail.
  test::PatchLe32(Path("set.VXC"), 8, 0);
  ui.Clear();
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), -2);
  // The 0 comes before the first chunk. The 9000 bytes are three chunks, and with a total of 0
  // each of them shows 100.
  EXPECT_EQ(ui.percents(), (std::vector<int>{0, 100, 100, 100}));
  EXPECT_EQ(ui.messages(), (std::vector<test::Shown>{test::ErrorBox("文件格式不对！")}));
}

class EmptyInput : public ArchiveTest {};

TEST_F(EmptyInput, GivesAVolumeOfNoBytesThatRestoreRejects) {
  test::WriteBytes(Path("empty.bin"), "");
  test::MakeDirectory(Path("emptydir"));
  test::MakeDirectory(Path("onlysubdirs"));
  test::MakeDirectory(Join(Path("onlysubdirs"), "sub"));
  const struct {
    const char* source;
    int mode;
  } cases[] = {{"empty.bin", 0}, {"emptydir", 1}, {"onlysubdirs", 1}, {"missingdir", 1}};
  // The order of the cases matters, as all of them write the same set. The single file comes
  // first, while set.VXC does not exist yet; the folder cases after it overwrite without asking,
  // so no question appears.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ui.Clear();
    // A folder that does not exist is backed up like an empty one, with result 0 and no message.
    // Files below a subfolder do not count, so onlysubdirs is empty too.
    ASSERT_EQ(Zip(Path(c.source), Path("set"), 1440, c.mode), 0);
    EXPECT_EQ(ui.messages(), None());
    EXPECT_EQ(ui.percents(), (std::vector<int>{0}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    // Without a single chunk not even the header is written. The restore therefore finds the
    // volume present but too short, which gives -2 and not the -1 of a missing file.
    EXPECT_EQ(ReadBytes(Path("set.VXC")), "");

    ui.Clear();
    test::MakeDirectory(Path("target"));
    test::WriteBytes(Join(Path("target"), "keep"), "untouched");
    EXPECT_EQ(UnZip(Path("set"), c.mode == 1 ? Path("target") : Path("target.bin"), c.mode == 1 ? 1 : 2), -2);
    EXPECT_EQ(ui.messages(), (std::vector<test::Shown>{test::ErrorBox("文件格式不对！")}));
    EXPECT_EQ(ui.percents(), (std::vector<int>{0}));
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    EXPECT_FALSE(test::PathExists(Path("target.bin")));
    EXPECT_EQ(ReadBytes(Join(Path("target"), "keep")), "untouched");
  }
}

#ifndef _WIN32
// Where one call's messages and percentages go when it runs beside another.
class CallUi final : public MessageSink, public ProgressUi {
 public:
  // No question is expected. If one came, the count would show it and the No would end that backup
  // with -4 instead of replacing a file.
  int Show(const char*, const char*, unsigned) override {
    ++messages;
    return kIdNo;
  }
  void Open(const char*) override {}
  void Percent(int percent) override { percents.push_back(percent); }
  void Close() override {}

  int messages = 0;
  std::vector<int> percents;
  // Built over this object, so that the message boxes of a call arrive at its own Show and not at
  // the fixture's ui.
  MessageBoxEvents events{*this};
};

// Two backups with storages and UIs of their own run at once on two threads
// and each writes the volumes it writes alone: nothing of one call's codec
// or counters is shared with the other.
TEST_F(RoundTrip, TwoCallsWithTheirOwnStorageRunOnTwoThreads) {
  const std::string sources[2] = {Path("a.bin"), Path("b.bin")};
  test::WriteBytes(sources[0], test::MixedBytes(200000, 3));
  test::WriteBytes(sources[1], test::NoiseBytes(150000, 4));
  // The reference volumes are written one after the other through the fixture. The ui is cleared
  // afterwards, so the final check on its percentages concerns the threaded calls alone.
  for (int k = 0; k < 2; ++k) ASSERT_EQ(Zip(sources[k], Path("alone" + std::to_string(k)), 30, 0), 0);
  ui.Clear();

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (int k = 0; k < 2; ++k) {
      // The volumes of the round before have to go, since a single-file backup would ask about
      // them and CallUi answers No. Every volume but the last holds over 30000 record bytes, so 20
      // names are ample for either source.
      for (const std::string& name : test::VolumeNames(Path("together" + std::to_string(k)), 20)) {
        std::remove(name.c_str());
      }
    }
    CallUi uis[2];
    // A value that stands out from the results 0, -1, -2 and -4, so a thread that never stored its
    // result would be noticed.
    int results[2] = {-100, -100};
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
      // k is captured by value because the loop changes it while the threads run. The rest is
      // captured by reference and outlives them, as they are joined in the same round. Each thread
      // touches only its own element of uis and results, so no lock is needed.
      threads.emplace_back([&, k] {
        auto storage = std::make_unique<ArchiveStorage>();
        const std::string base = Path("together" + std::to_string(k));
        results[k] = VamorZip({*storage, uis[k].events, uis[k]}, sources[k].c_str(), base.c_str(), 30, "x", 0);
      });
    }
    // All threads must be finished before results and uis are read below.
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(results[k], 0) << k;
      EXPECT_EQ(uis[k].messages, 0) << k;
      // One leading 0 and one percentage per chunk. 200000 / 4096 is 48 and a remainder, so 49
      // chunks and 50 percentages; 150000 gives 38. The + 2 holds only because neither size is a
      // multiple of 4096.
      EXPECT_EQ(uis[k].percents.size(), (k == 0 ? 200000u : 150000u) / 4096 + 2) << k;
      const auto alone = test::VolumeNames(Path("alone" + std::to_string(k)), 20);
      const auto together = test::VolumeNames(Path("together" + std::to_string(k)), 20);
      // The names go beyond the volumes that exist, so the loop ends at the first one the lone
      // backup did not write.
      for (size_t v = 0; v < alone.size() && test::PathExists(alone[v]); ++v) {
        EXPECT_EQ(ReadBytes(together[v]), ReadBytes(alone[v])) << k << " volume " << v + 1;
      }
    }
  }
  EXPECT_TRUE(ui.percents().empty());  // the process-wide binding saw nothing
}
#endif

}  // namespace
}  // namespace vamor
