// The block pipeline changes nothing but the speed: for every number of
// workers the backup writes the volumes of the serial road byte for byte,
// and the restore of any set, sound or damaged, gives the same result code,
// the same messages, percentages and figures in the same order, and leaves
// the same files (the target, the bundle) as with one worker. The inputs are
// the codec's corpus, the damaged-set fixtures and the restore corpus of
// the fuzz targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "archive/restore_reader.h"
#include "inspect/set_walk.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

namespace fs = std::filesystem;

const int kWorkerCounts[] = {1, 2, 3, 8};

// Everything one call left behind and showed.
struct Trace {
  int result = 0;
  std::vector<std::string> events;  // messages, percentages, window, in order
  std::vector<std::string> figures;
  std::map<std::string, std::string> files;  // path under the run's folder -> bytes
};

std::string FiguresText(const ProgressFigures& f) {
  return std::to_string(f.bytesDone) + "/" + std::to_string(f.bytesTotal) + " v" + std::to_string(f.volume) +
         (f.lastVolume ? " last" : "");
}

// Takes the files under dir (one level of folders, as a restore makes)
// into files under the key prefix, and removes them. Names go through the
// platform's own listing: they are GBK bytes, which std::filesystem would
// convert on Windows.
void TakeFiles(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>* files) {
  std::vector<std::string> folders;
  {
    const std::string pattern = dir + platform::kPathSeparator + platform::kAllEntries;
    platform::Listing listing(pattern.c_str());
    for (bool more = listing.found(); more; more = listing.Next()) {
      const std::string name = listing.entry().name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + platform::kPathSeparator + name;
      if (listing.entry().attrib & platform::kAttribDirectory) {
        folders.push_back(name);
        continue;
      }
      const std::optional<std::string> bytes = test::ReadBytes(path);
      (*files)[prefix + name] = bytes ? *bytes : "<cannot be read>";
      platform::RemoveFile(path.c_str());
    }
  }
  for (const std::string& folder : folders) {
    const std::string path = dir + platform::kPathSeparator + folder;
    TakeFiles(path, prefix + folder + "/", files);
    platform::RemoveDir(path.c_str());
  }
}

class ThreadCounts : public test::ArchiveTest {
 protected:
  // What the run left in its folder and in the bundle's folder, which are
  // emptied for the next run.
  Trace Collect(int result, const std::string& runDir) {
    Trace trace;
    trace.result = result;
    trace.events = ui.trace();
    for (const ProgressFigures& f : ui.figures()) trace.figures.push_back(FiguresText(f));
    TakeFiles(Path(runDir), "run/", &trace.files);
    TakeFiles(fs::path(sandbox.BundlePath()).parent_path().string(), "temp/", &trace.files);
    ui.Clear();
    return trace;
  }

  // A backup of source (a file, or with directoryMode a folder) with workers.
  Trace Backup(const std::string& source, int volumeSizeKb, int directoryMode, int workers) {
    const std::string runDir = "run";
    test::MakeDirectory(Path(runDir));
    const int result = VamorZip({test::TestStorage(), ui.events(), ui, workers}, source.c_str(), Join(Path(runDir), "SET").c_str(),
                                volumeSizeKb, test::kLabel, directoryMode);
    return Collect(result, runDir);
  }

  // A restore of the volumes, written as a set under the run's folder (a
  // volume without bytes is missing from the set).
  Trace Restore(const std::vector<std::optional<std::string>>& volumes, int mode, int workers) {
    const std::string runDir = "run";
    test::MakeDirectory(Path(runDir));
    const std::string base = Join(Path(runDir), "SET");
    const std::vector<std::string> names = test::VolumeNames(base, static_cast<int>(volumes.size()));
    for (size_t v = 0; v < volumes.size(); ++v) {
      if (volumes[v]) test::WriteBytes(names[v], *volumes[v]);
    }
    const std::string target = Join(Path(runDir), mode == 1 ? "out" : "out.bin");
    const int result = VamorUnZip({test::TestStorage(), ui.events(), ui, workers}, base.c_str(), target.c_str(), test::kLabel, mode);
    return Collect(result, runDir);
  }

  // The volumes a backup wrote, in order.
  static std::vector<std::optional<std::string>> VolumesOf(const Trace& backup) {
    std::vector<std::optional<std::string>> volumes;
    for (const std::string& name : test::VolumeNames("run/SET", 1000)) {
      const auto found = backup.files.find(name);
      if (found == backup.files.end()) break;
      volumes.emplace_back(found->second);
    }
    return volumes;
  }

  static void ExpectSame(const Trace& got, const Trace& serial) {
    EXPECT_EQ(got.result, serial.result);
    EXPECT_EQ(got.events, serial.events);
    EXPECT_EQ(got.figures, serial.figures);
    EXPECT_EQ(got.files.size(), serial.files.size());
    for (const auto& [name, bytes] : serial.files) {
      const auto found = got.files.find(name);
      ASSERT_NE(found, got.files.end()) << name << " is missing";
      EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
  }
};

TEST_F(ThreadCounts, EveryCountWritesTheSerialVolumesOfTheCodecCorpusAndRestoresThem) {
  // The whole of the codec's corpus as one stream of many jobs, some of its
  // files alone (streams shorter than a job, or than a block), and longer
  // mixed data; volumes of one record each, of a few records, and one.
  const std::vector<fs::path> corpus = test::CorpusFiles(fs::path(test::TestDataDir()) / ".." / "fuzz" / "corpus" / "roundtrip");
  ASSERT_FALSE(corpus.empty());
  std::vector<std::string> sources;
  std::string all;
  for (size_t f = 0; f < corpus.size(); ++f) {
    const std::string bytes = *test::ReadBytes(corpus[f].string());
    if (f % 8 == 0) sources.push_back(bytes);
    all += bytes;
  }
  sources.push_back(all);
  sources.push_back(test::MixedBytes(700001, 16));
  for (size_t s = 0; s < sources.size(); ++s) {
    const bool large = sources[s].size() > 100000;
    for (const int volumeSizeKb : large ? std::vector<int>{0, 30, 2147483} : std::vector<int>{2147483}) {
      SCOPED_TRACE("source " + std::to_string(s) + ", volumes of " + std::to_string(volumeSizeKb) + " KB");
      test::WriteBytes(Path("src"), sources[s]);
      const Trace serial = Backup(Path("src"), volumeSizeKb, 0, 1);
      ASSERT_EQ(serial.result, 0);
      const auto volumes = VolumesOf(serial);
      const Trace serialRestore = Restore(volumes, 2, 1);
      ASSERT_EQ(serialRestore.result, 0);
      EXPECT_TRUE(serialRestore.files.at("run/out.bin") == sources[s]);
      for (const int workers : kWorkerCounts) {
        if (workers == 1) continue;
        SCOPED_TRACE(std::to_string(workers) + " workers");
        ExpectSame(Backup(Path("src"), volumeSizeKb, 0, workers), serial);
        ExpectSame(Restore(volumes, 2, workers), serialRestore);
      }
    }
  }
}

TEST_F(ThreadCounts, EveryCountBacksUpAndRestoresAFolderAsTheSerialRoadDoes) {
  const std::vector<fs::path> corpus = test::CorpusFiles(fs::path(test::TestDataDir()) / ".." / "fuzz" / "corpus" / "roundtrip");
  test::MakeDirectory(Path("folder"));
  for (size_t f = 0; f < corpus.size() && f < 40; ++f) {
    test::WriteBytes(Join(Path("folder"), "F" + std::to_string(f) + ".DAT"), *test::ReadBytes(corpus[f].string()));
  }
  test::WriteBytes(Join(Path("folder"), "BIG.DAT"), test::MixedBytes(300000, 17));
  const Trace serial = Backup(Path("folder"), 40, 1, 1);
  ASSERT_EQ(serial.result, 0);
  const auto volumes = VolumesOf(serial);
  const Trace serialRestore = Restore(volumes, 1, 1);
  ASSERT_EQ(serialRestore.result, 0);
  for (const int workers : kWorkerCounts) {
    if (workers == 1) continue;
    SCOPED_TRACE(std::to_string(workers) + " workers");
    ExpectSame(Backup(Path("folder"), 40, 1, workers), serial);
    ExpectSame(Restore(volumes, 1, workers), serialRestore);
  }
}

TEST_F(ThreadCounts, EveryCountRestoresEachDamagedSetFixtureAsTheSerialRoadDoes) {
  // The fixtures: a sound ledger set and one for each kind of damage.
  std::map<std::string, std::vector<std::optional<std::string>>> sets;
  for (const fs::path& file : test::CorpusFiles(test::TestDataDir())) {
    const std::string name = file.filename().string();
    if (name.rfind("ledger_", 0) != 0) continue;
    sets[name.substr(0, name.find('.'))];
  }
  ASSERT_GE(sets.size(), 8u);
  for (auto& [base, volumes] : sets) {
    // As many volumes as the fixture has, in order; a missing one stays
    // missing.
    const std::vector<std::string> names = test::VolumeNames((fs::path(test::TestDataDir()) / base).string(), 10);
    size_t last = 0;
    for (size_t v = 0; v < names.size(); ++v) {
      if (fs::exists(names[v])) last = v + 1;
    }
    for (size_t v = 0; v < last; ++v) {
      volumes.push_back(fs::exists(names[v]) ? test::ReadBytes(names[v]) : std::nullopt);
    }
  }
  for (const auto& [base, volumes] : sets) {
    for (const int mode : {1, 2}) {
      SCOPED_TRACE(base + ", mode " + std::to_string(mode));
      const Trace serial = Restore(volumes, mode, 1);
      for (const int workers : kWorkerCounts) {
        if (workers == 1) continue;
        SCOPED_TRACE(std::to_string(workers) + " workers");
        ExpectSame(Restore(volumes, mode, workers), serial);
      }
    }
  }
}

TEST_F(ThreadCounts, EveryCountRestoresTheFuzzRestoreCorpusAsTheSerialRoadDoes) {
  // Each input: a byte of flags (bits 2-4: volumes - 1), then the volumes.
  const std::vector<fs::path> corpus = test::CorpusFiles(fs::path(test::TestDataDir()) / ".." / "fuzz" / "corpus" / "restore");
  ASSERT_FALSE(corpus.empty());
  for (const fs::path& file : corpus) {
    const std::string bytes = *test::ReadBytes(file.string());
    fuzz::InputReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const int count = ((in.Byte() >> 2) & 7) + 1;
    std::vector<std::optional<std::string>> volumes;
    for (const fuzz::Bytes& piece : fuzz::SplitPieces(in, count)) volumes.emplace_back(std::string(piece.begin(), piece.end()));
    for (const int mode : {1, 2}) {
      SCOPED_TRACE(file.filename().string() + ", mode " + std::to_string(mode));
      const Trace serial = Restore(volumes, mode, 1);
      for (const int workers : kWorkerCounts) {
        if (workers == 1) continue;
        SCOPED_TRACE(std::to_string(workers) + " workers");
        ExpectSame(Restore(volumes, mode, workers), serial);
      }
    }
  }
}

// Everything a walk tells its visitor, in order; it goes on past every
// problem, or stops at the first.
class WalkLog final : public SetVisitor {
 public:
  explicit WalkLog(bool goOn) : m_goOn(goOn) {}
  void VolumeStarted(const VolumeReport& v) override { events.push_back("start " + Describe(v)); }
  void VolumeFinished(const VolumeReport& v) override { events.push_back("finish " + Describe(v)); }
  void Block(const uint8_t* bytes, int size) override {
    events.push_back("block " + std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
  }
  void Lost(int64_t size) override { events.push_back("lost " + std::to_string(size)); }
  bool Problem(const SetProblem& p) override {
    events.push_back("problem " + DescribeProblem(p));
    return m_goOn;
  }
  std::vector<std::string> events;

 private:
  static std::string Describe(const VolumeReport& v) {
    return std::to_string(v.place) + " " + v.path + " records " + std::to_string(v.records) + " expanded " +
           std::to_string(v.expandedBytes) + (v.damaged ? " damaged" : "");
  }
  bool m_goOn;
};

TEST_F(ThreadCounts, EveryCountWalksEachSetAsOneWorkerDoes) {
  // The damaged-set fixtures and the restore corpus, written as sets.
  std::vector<std::vector<std::optional<std::string>>> sets;
  for (const fs::path& file : test::CorpusFiles(test::TestDataDir())) {
    const std::string name = file.filename().string();
    if (name.rfind("ledger_", 0) != 0 || name.substr(name.find('.')) != ".VXC") continue;
    const std::string base = (fs::path(test::TestDataDir()) / name.substr(0, name.find('.'))).string();
    std::vector<std::optional<std::string>> volumes;
    for (const std::string& volume : test::VolumeNames(base, 6)) volumes.push_back(test::ReadBytes(volume));
    sets.push_back(volumes);
  }
  for (const fs::path& file : test::CorpusFiles(fs::path(test::TestDataDir()) / ".." / "fuzz" / "corpus" / "restore")) {
    const std::string bytes = *test::ReadBytes(file.string());
    fuzz::InputReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const int count = ((in.Byte() >> 2) & 7) + 1;
    std::vector<std::optional<std::string>> volumes;
    for (const fuzz::Bytes& piece : fuzz::SplitPieces(in, count)) volumes.emplace_back(std::string(piece.begin(), piece.end()));
    sets.push_back(volumes);
  }
  ASSERT_GT(sets.size(), 20u);
  const std::string base = Join(Path("walk"), "SET");
  for (size_t n = 0; n < sets.size(); ++n) {
    test::MakeDirectory(Path("walk"));
    const std::vector<std::string> names = test::VolumeNames(base, static_cast<int>(sets[n].size()));
    for (size_t v = 0; v < sets[n].size(); ++v) {
      if (sets[n][v]) test::WriteBytes(names[v], *sets[n][v]);
    }
    for (const bool goOn : {true, false}) {
      SCOPED_TRACE("set " + std::to_string(n) + (goOn ? ", past every problem" : ", to the first problem"));
      WalkLog serial(goOn);
      const SetWalk serialWalk = WalkSet(base, serial, 1);
      for (const int workers : kWorkerCounts) {
        if (workers == 1) continue;
        SCOPED_TRACE(std::to_string(workers) + " workers");
        WalkLog log(goOn);
        const SetWalk walk = WalkSet(base, log, workers);
        EXPECT_EQ(log.events, serial.events);
        EXPECT_EQ(walk.problems, serialWalk.problems);
        EXPECT_EQ(walk.expandedBytes, serialWalk.expandedBytes);
        EXPECT_EQ(walk.stopped, serialWalk.stopped);
        EXPECT_EQ(walk.streamComplete, serialWalk.streamComplete);
        EXPECT_EQ(walk.volumes.size(), serialWalk.volumes.size());
      }
    }
    std::map<std::string, std::string> left;
    TakeFiles(Path("walk"), "", &left);
  }
}

}  // namespace
}  // namespace vamor
