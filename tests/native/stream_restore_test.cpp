// The restore into a stream (VamorUnZipStream) with the bundle unpacked as
// it arrives (BundleUnpacker) against the roads it replaces in vamor: for
// every set and every number of workers the stream gives the result code,
// messages, percentages and figures of VamorUnZip in mode 2 and shows its
// observer the bytes mode 2 writes into its file; where mode 1 unpacks the
// bundle, the unpacker hands its target the same files byte for byte, and
// where mode 1 finds the stream no bundle, so does the unpacker. The sets:
// a folder of the codec's corpus, the damaged-set fixtures and the restore
// corpus of the fuzz targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/bundle_format.h"
#include "archive/restore_stream.h"
#include "inspect/bundle_unpacker.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

namespace fs = std::filesystem;

const int kWorkerCounts[] = {1, 2, 8};

std::string DataDir() {
  const char* dir = std::getenv("VAMOR_TEST_DATA");
  return dir ? dir : "tests/data";
}

std::vector<fs::path> CorpusFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

using SetVolumes = std::vector<std::optional<std::string>>;

// The files a target was handed whole, as the directory unpacking leaves
// them: a later entry of the same name replaces an earlier one.
class MemoryTarget final : public ExtractTarget {
 public:
  bool Begin(const std::string& gbkName, std::string*) override {
    m_name = gbkName;
    m_bytes.clear();
    m_open = true;
    return true;
  }
  bool Write(const uint8_t* data, size_t size, std::string*) override {
    EXPECT_TRUE(m_open) << "bytes for no open file";
    m_bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool Commit(std::string*) override {
    files[m_name] = m_bytes;
    m_open = false;
    return true;
  }
  void Abandon() override { m_open = false; }

  std::map<std::string, std::string> files;

 private:
  std::string m_name;
  std::string m_bytes;
  bool m_open = false;
};

// The names the directory unpacking writes.
class PlainNames final : public EntryGate {
 public:
  EntryOutcome Admit(const BundleEntryInfo& entry, std::string*) override {
    return IsPlainFileName(entry.name.c_str()) ? EntryOutcome::kWritten : EntryOutcome::kUnsafeName;
  }
};

class StreamCopy final : public pipeline::Observer {
 public:
  void Observe(const uint8_t* bytes, size_t count) override { seen.append(reinterpret_cast<const char*>(bytes), count); }
  std::string seen;
};

struct Restored {
  int result = 0;
  std::vector<std::string> events;
  std::vector<std::string> figures;
  std::map<std::string, std::string> files;  // a file restored, or a folder's files by name
  std::string observed;
};

class StreamRestore : public test::ArchiveTest {
 protected:
  std::string Base() const { return Join(Path("run"), "SET"); }

  void WriteSet(const SetVolumes& volumes) {
    test::MakeDirectory(Path("run"));
    const std::vector<std::string> names = test::VolumeNames(Base(), static_cast<int>(volumes.size()));
    for (size_t v = 0; v < volumes.size(); ++v) {
      if (volumes[v]) test::WriteBytes(names[v], *volumes[v]);
    }
  }

  Restored Finish(int result, StreamCopy& copy) {
    Restored run;
    run.result = result;
    run.events = ui.trace();
    for (const ProgressFigures& f : ui.figures()) {
      run.figures.push_back(std::to_string(f.bytesDone) + "/" + std::to_string(f.bytesTotal) + " v" +
                            std::to_string(f.volume) + (f.lastVolume ? " last" : ""));
    }
    run.observed = copy.seen;
    ui.Clear();
    return run;
  }

  // VamorUnZip in mode 1 (the folder's files under their names) or 2 (the
  // stream in one file, under "").
  Restored Old(int mode, int workers) {
    StreamCopy copy;
    ArchiveContext context{test::TestStorage(), ui, ui, workers, &copy};
    const std::string target = Join(Path("run"), mode == 1 ? "out" : "out.bin");
    Restored run = Finish(VamorUnZip(context, Base().c_str(), target.c_str(), test::kLabel, mode), copy);
    if (mode == 2) {
      if (const auto bytes = test::ReadBytes(target)) run.files[""] = *bytes;
      platform::RemoveFile(target.c_str());
    } else {
      for (const std::string& name : test::ListNames(target)) {
        const std::string path = Join(target, name);
        run.files[name] = *test::ReadBytes(path);
        platform::RemoveFile(path.c_str());
      }
      platform::RemoveDir(target.c_str());
    }
    return run;
  }

  // The stream into the unpacker; *kind: what it took the stream for.
  Restored Streamed(int workers, StreamKind* kind) {
    StreamCopy copy;
    ArchiveContext context{test::TestStorage(), ui, ui, workers, &copy};
    MemoryTarget target;
    PlainNames gate;
    BundleUnpacker unpacker(target, gate, false);
    const int result = VamorUnZipStream(context, Base().c_str(), unpacker, test::kLabel);
    *kind = result == 0 ? unpacker.Finish() : StreamKind::kSingleFile;
    Restored run = Finish(result, copy);
    run.files = target.files;
    return run;
  }

  // Every check of the header for one set, written under run/ and removed
  // again.
  void Compare(const SetVolumes& volumes) {
    WriteSet(volumes);
    CompareRuns();
    for (const std::string& name : test::ListNames(Path("run"))) platform::RemoveFile(Join(Path("run"), name).c_str());
  }

  void CompareRuns() {
    const Restored file = Old(2, 1);
    const Restored folder = Old(1, 1);
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      StreamKind kind = StreamKind::kSingleFile;
      const Restored streamed = Streamed(workers, &kind);
      EXPECT_EQ(streamed.result, file.result);
      EXPECT_EQ(streamed.events, file.events);
      EXPECT_EQ(streamed.figures, file.figures);
      EXPECT_TRUE(streamed.observed == file.observed) << "the observer saw other bytes";
      if (file.result != 0) continue;
      EXPECT_TRUE(streamed.observed == file.files.at("")) << "the observer saw other bytes than mode 2 wrote";
      // Mode 1 unpacks exactly the streams that walk whole as a bundle; it
      // fails on the others before it touches the folder.
      EXPECT_EQ(kind == StreamKind::kBundle, folder.result == 0);
      if (folder.result != 0) continue;
      EXPECT_EQ(streamed.files.size(), folder.files.size());
      for (const auto& [name, bytes] : folder.files) {
        const auto found = streamed.files.find(name);
        ASSERT_NE(found, streamed.files.end()) << name << " is missing";
        EXPECT_TRUE(found->second == bytes) << name << " differs";
      }
    }
  }
};

TEST_F(StreamRestore, AFolderOfTheCodecCorpusComesOutAsTheOldRoadsGiveIt) {
  const std::vector<fs::path> corpus = CorpusFiles(fs::path(DataDir()) / ".." / "fuzz" / "corpus" / "roundtrip");
  ASSERT_FALSE(corpus.empty());
  test::MakeDirectory(Path("folder"));
  for (size_t f = 0; f < corpus.size(); ++f) {
    test::WriteBytes(Join(Path("folder"), "F" + std::to_string(f) + ".DAT"), *test::ReadBytes(corpus[f].string()));
  }
  test::WriteBytes(Join(Path("folder"), "BIG.DAT"), test::MixedBytes(300000, 17));
  test::WriteBytes(Join(Path("folder"), "EMPTY.DAT"), "");
  test::MakeDirectory(Path("set"));
  const std::string set = Join(Path("set"), "SET");
  // SetVolumes of a few records each, and one volume.
  for (const int volumeSizeKb : {40, 2147483}) {
    SCOPED_TRACE("volumes of " + std::to_string(volumeSizeKb) + " KB");
    ASSERT_EQ(Zip(Path("folder"), set, volumeSizeKb, 1), 0);
    SetVolumes volumes;
    for (const std::string& name : test::VolumeNames(set, 1000)) {
      if (!test::PathExists(name)) break;
      volumes.push_back(test::ReadBytes(name));
      platform::RemoveFile(name.c_str());
    }
    ASSERT_GT(volumes.size(), 0u);
    ui.Clear();
    Compare(volumes);
  }
}

TEST_F(StreamRestore, EachDamagedSetFixtureComesOutAsTheOldRoadsGiveIt) {
  std::map<std::string, SetVolumes> sets;
  for (const fs::path& file : CorpusFiles(DataDir())) {
    const std::string name = file.filename().string();
    if (name.rfind("ledger_", 0) != 0 && name.rfind("single_file", 0) != 0) continue;
    sets[name.substr(0, name.find('.'))];
  }
  ASSERT_GE(sets.size(), 20u);
  for (auto& [base, volumes] : sets) {
    const std::vector<std::string> names = test::VolumeNames((fs::path(DataDir()) / base).string(), 10);
    size_t last = 0;
    for (size_t v = 0; v < names.size(); ++v) {
      if (fs::exists(names[v])) last = v + 1;
    }
    for (size_t v = 0; v < last; ++v) volumes.push_back(fs::exists(names[v]) ? test::ReadBytes(names[v]) : std::nullopt);
  }
  for (const auto& [base, volumes] : sets) {
    SCOPED_TRACE(base);
    Compare(volumes);
  }
}

TEST_F(StreamRestore, TheFuzzRestoreCorpusComesOutAsTheOldRoadsGiveIt) {
  const std::vector<fs::path> corpus = CorpusFiles(fs::path(DataDir()) / ".." / "fuzz" / "corpus" / "restore");
  ASSERT_FALSE(corpus.empty());
  for (const fs::path& file : corpus) {
    SCOPED_TRACE(file.filename().string());
    const std::string bytes = *test::ReadBytes(file.string());
    fuzz::InputReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const int count = ((in.Byte() >> 2) & 7) + 1;
    SetVolumes volumes;
    for (const fuzz::Bytes& piece : fuzz::SplitPieces(in, count)) volumes.emplace_back(std::string(piece.begin(), piece.end()));
    Compare(volumes);
  }
}

// A sink that cannot be had, or whose end does not reach the disk, fails as
// the target file of mode 2 does; the stream's size comes before its bytes.
class FailingSink final : public RestoreSink {
 public:
  FailingSink(bool begins, bool ends) : m_begins(begins), m_ends(ends) {}
  bool StreamBegins(uint32_t totalSize) override {
    size = totalSize;
    return m_begins;
  }
  bool Write(const uint8_t*, size_t count) override {
    EXPECT_NE(size, kNotTold) << "bytes before the size";
    written += count;
    return true;
  }
  bool StreamEnds() override { return m_ends; }

  static constexpr uint32_t kNotTold = 0xFFFFFFFF;
  uint32_t size = kNotTold;
  size_t written = 0;

 private:
  bool m_begins, m_ends;
};

TEST_F(StreamRestore, ASinkThatFailsAtItsBeginningOrEndFailsAsTheTargetFileWould) {
  test::WriteBytes(Path("src"), test::MixedBytes(20000, 3));
  test::MakeDirectory(Path("run"));
  ASSERT_EQ(Zip(Path("src"), Base(), 2147483, 0), 0);
  struct Case {
    const char* name;
    bool begins, ends;
    int result;
    const char* message;
    size_t written;
  };
  const Case cases[] = {
      {"taken whole", true, true, 0, nullptr, 20000},
      {"cannot be created", false, true, -5, "无法生成文件！", 0},
      {"its end falls short", true, false, -3, "磁盘空间不够！", 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.Clear();
    FailingSink sink(c.begins, c.ends);
    EXPECT_EQ(VamorUnZipStream({test::TestStorage(), ui, ui}, Base().c_str(), sink, test::kLabel), c.result);
    EXPECT_EQ(sink.size, 20000u);
    EXPECT_EQ(sink.written, c.written);
    EXPECT_TRUE(ui.WindowOpenedAndClosed());
    if (c.message) {
      ASSERT_EQ(ui.messages().size(), 1u);
      EXPECT_EQ(ui.messages()[0].text, c.message);
    } else {
      EXPECT_TRUE(ui.messages().empty());
    }
  }
}

}  // namespace
}  // namespace vamor
