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

#include "archive/restore_reader.h"
#include "archive/bundle_format.h"
#include "unpack/bundle_extract.h"
#include "unpack/bundle_unpacker.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

namespace fs = std::filesystem;

const int kWorkerCounts[] = {1, 2, 8};

std::string Entry(int32_t size, const std::string& name, const std::string& data) {
  uint8_t header[kBundleEntryHeaderSize];
  EncodeBundleEntryHeader(static_cast<uint32_t>(size), name.c_str(), name.size(), header);
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + data;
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
    ArchiveContext context{test::TestStorage(), ui.events(), ui, workers, &copy};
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
    ArchiveContext context{test::TestStorage(), ui.events(), ui, workers, &copy};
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
  const std::vector<fs::path> corpus = test::CorpusFiles(fs::path(test::TestDataDir()) / ".." / "fuzz" / "corpus" / "roundtrip");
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
  for (const fs::path& file : test::CorpusFiles(test::TestDataDir())) {
    const std::string name = file.filename().string();
    if (name.rfind("ledger_", 0) != 0 && name.rfind("single_file", 0) != 0) continue;
    sets[name.substr(0, name.find('.'))];
  }
  ASSERT_GE(sets.size(), 20u);
  for (auto& [base, volumes] : sets) {
    const std::vector<std::string> names = test::VolumeNames((fs::path(test::TestDataDir()) / base).string(), 10);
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
  const std::vector<fs::path> corpus = test::CorpusFiles(fs::path(test::TestDataDir()) / ".." / "fuzz" / "corpus" / "restore");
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
    EXPECT_EQ(VamorUnZipStream({test::TestStorage(), ui.events(), ui}, Base().c_str(), sink, test::kLabel), c.result);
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

// The one reading of extract against the two it replaces, over the damaged
// set fixtures and over single files that begin like an entry, that are
// shorter than an entry header, and that are empty.
class OneTarget final : public TargetChooser {
 public:
  ExtractTarget* TargetFor(bool bundle) override {
    chosen.push_back(bundle);
    target.files.clear();
    return &target;
  }
  MemoryTarget target;
  std::vector<bool> chosen;
};

std::string ReportText(const ExtractionReport& report) {
  std::string text;
  for (const ExtractedEntry& e : report.entries) {
    text += e.name + " " + std::to_string(e.size) + " " + std::to_string(static_cast<int>(e.outcome)) + " " + e.why + "\n";
  }
  return text;
}

TEST_F(StreamRestore, ExtractReadsASetOnceWithTheFindingsAndFilesOfTwoReadings) {
  std::vector<std::string> bases;
  for (const fs::path& file : test::CorpusFiles(test::TestDataDir())) {
    const std::string name = file.filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".VXC") bases.push_back(file.string().substr(0, file.string().size() - 4));
  }
  ASSERT_GE(bases.size(), 20u);
  test::MakeDirectory(Path("singles"));
  // A clean entry header that fits, then bytes whose header would run past
  // the end and has control bytes in its name: a single file.
  std::string fake = Entry(10, "NAME.TXT", "0123456789");
  for (int i = 0; i < 2000; ++i) fake += static_cast<char>(i % 256);
  const std::string singles[] = {fake, "short", test::MixedBytes(83, 5), Entry(3, "ONLY.TXT", "abc")};
  for (size_t k = 0; k < sizeof singles / sizeof singles[0]; ++k) {
    const std::string source = Join(Path("singles"), "S" + std::to_string(k));
    test::WriteBytes(source, singles[k]);
    ASSERT_EQ(Zip(source, source, 2, 0), 0);
    bases.push_back(source);
  }
  int secondReadings = 0;
  for (const std::string& base : bases) {
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE(base + ", " + std::to_string(workers) + " workers");
      const ExtractionPlan plan = PlanExtraction(base, false, {}, workers);
      MemoryTarget twice;
      const ExtractionReport report = RunExtraction(base, plan, twice, {}, workers);
      OneTarget once;
      OnePassExtraction pass = ExtractInOnePass(base, once, {}, workers);
      EXPECT_EQ(pass.plan.ready, plan.ready);
      ASSERT_EQ(pass.plan.problems.size(), plan.problems.size());
      for (size_t p = 0; p < plan.problems.size(); ++p) {
        EXPECT_EQ(DescribeProblem(pass.plan.problems[p]), DescribeProblem(plan.problems[p]));
      }
      if (!plan.ready) {
        EXPECT_TRUE(pass.report.entries.empty());
        continue;
      }
      EXPECT_EQ(pass.plan.bundle, plan.bundle);
      ASSERT_EQ(once.chosen.size(), 1u);
      // Only a single file that began like an entry is read again.
      EXPECT_EQ(pass.needsSecondReading, once.chosen[0] != plan.bundle);
      if (pass.needsSecondReading) {
        ++secondReadings;
        pass.report = RunExtraction(base, pass.plan, *once.TargetFor(false), {}, workers);
      }
      EXPECT_EQ(ReportText(pass.report), ReportText(report));
      EXPECT_TRUE(once.target.files == twice.files) << "other files";
    }
  }
  // The single file that begins like an entry, with every count.
  EXPECT_EQ(secondReadings, 3);
}

// A target that records what it was asked, failing its Write on a file of
// a chosen name.
class RecordingTarget final : public ExtractTarget {
 public:
  explicit RecordingTarget(std::string failOn = "") : m_failOn(std::move(failOn)) {}
  bool Begin(const std::string& gbkName, std::string*) override {
    log.push_back("begin " + gbkName);
    m_name = gbkName;
    return true;
  }
  bool Write(const uint8_t* data, size_t size, std::string* why) override {
    if (m_name == m_failOn) {
      *why = "no room";
      return false;
    }
    files[m_name].append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool Commit(std::string*) override {
    log.push_back("commit " + m_name);
    return true;
  }
  void Abandon() override { log.push_back("abandon " + m_name); }
  // Files said to have failed after their Commit, as a target writing on
  // threads of its own tells them.
  std::vector<LateFailure> Settle() override { return std::move(late); }

  std::vector<std::string> log;
  std::map<std::string, std::string> files;
  std::vector<LateFailure> late;

 private:
  std::string m_failOn;
  std::string m_name;
};

TEST(BundleUnpacker, WritesEachEntryAsItsBytesPassAndStopsWhereTheStreamCannotBeABundle) {
  const std::string a = Entry(3, "A.TXT", "aaa");
  const std::string b = Entry(5000, "B.DAT", std::string(5000, 'b'));
  const std::string empty = Entry(0, "E", "");
  struct Case {
    const char* name;
    std::string stream;
    int64_t size;  // TotalSize; -1: the stream's own
    StreamKind kind;
    std::vector<std::string> log;  // what the target was asked, in order
    bool ruledOutAtOnce;           // known to be no bundle before the last byte
  };
  const std::vector<Case> cases = {
      {"entries that end at the end", a + empty + b, -1, StreamKind::kBundle,
       {"begin A.TXT", "commit A.TXT", "begin E", "commit E", "begin B.DAT", "commit B.DAT"}, false},
      {"the first entry runs past the end", Entry(900, "A.TXT", std::string(100, 'x')), -1, StreamKind::kSingleFile,
       {}, true},
      {"the second runs past the end", a + Entry(900, "B.DAT", std::string(100, 'x')), -1,
       StreamKind::kDamagedBundle, {"begin A.TXT", "commit A.TXT"}, true},
      {"too few bytes after an entry for a header", a + empty + "0123456789", -1, StreamKind::kDamagedBundle,
       {"begin A.TXT", "commit A.TXT", "begin E", "commit E"}, true},
      {"a negative FileSize", a + Entry(-1, "B.DAT", std::string(100, 'x')), -1, StreamKind::kDamagedBundle,
       {"begin A.TXT", "commit A.TXT"}, true},
      // TotalSize larger than the bytes that come: the entry that would
      // end inside it is begun, and abandoned at the end.
      {"a stream shorter than its TotalSize", a + b, static_cast<int64_t>((a + b).size()) + 84,
       StreamKind::kDamagedBundle, {"begin A.TXT", "commit A.TXT", "begin B.DAT", "commit B.DAT"}, false},
      {"a stream cut inside an entry", a + b.substr(0, 3000), static_cast<int64_t>((a + b).size()),
       StreamKind::kDamagedBundle, {"begin A.TXT", "commit A.TXT", "begin B.DAT", "abandon B.DAT"}, false},
      {"an empty stream", "", -1, StreamKind::kEmpty, {}, false},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{83}, size_t{4096}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      RecordingTarget target;
      PlainNames gate;
      BundleUnpacker unpacker(target, gate, false);
      ASSERT_TRUE(unpacker.StreamBegins(static_cast<uint32_t>(c.size < 0 ? c.stream.size() : c.size)));
      for (size_t at = 0; at < c.stream.size(); at += piece) {
        const size_t n = std::min(piece, c.stream.size() - at);
        EXPECT_TRUE(unpacker.Write(reinterpret_cast<const uint8_t*>(c.stream.data() + at), n));
      }
      // Known to be no bundle before the end: the scanner says the stream
      // cannot end as one, and the unpacker has stopped, the target asked
      // nothing more before or at the end.
      EXPECT_EQ(!unpacker.scanner().CanEndAt(static_cast<int64_t>(c.size < 0 ? c.stream.size() : c.size)),
                c.ruledOutAtOnce);
      if (c.ruledOutAtOnce) {
        EXPECT_EQ(target.log, c.log);
      }
      EXPECT_EQ(unpacker.Finish(), c.kind);
      EXPECT_EQ(target.log, c.log);
      if (c.kind == StreamKind::kBundle) {
        EXPECT_EQ(target.files["A.TXT"], "aaa");
        EXPECT_EQ(target.files["B.DAT"], std::string(5000, 'b'));
        EXPECT_EQ(unpacker.report().entries.size(), 3u);
        EXPECT_TRUE(unpacker.report().AllWritten());
      }
    }
  }
}

TEST(BundleUnpacker, AFailingTargetCostsItsEntryOrWithStopAtFailureEveryLaterOne) {
  const std::string stream = Entry(3, "A.TXT", "aaa") + Entry(4, "B.DAT", "bbbb") + Entry(2, "C.TXT", "cc");
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopping at the failure" : "going on");
    RecordingTarget target("B.DAT");
    PlainNames gate;
    BundleUnpacker unpacker(target, gate, stop);
    unpacker.StreamBegins(static_cast<uint32_t>(stream.size()));
    unpacker.Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    EXPECT_EQ(unpacker.Finish(), StreamKind::kBundle);
    const std::vector<ExtractedEntry>& entries = unpacker.report().entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].outcome, EntryOutcome::kWritten);
    EXPECT_EQ(entries[1].outcome, EntryOutcome::kRefused);
    EXPECT_EQ(entries[1].why, "no room");
    EXPECT_EQ(entries[2].outcome, stop ? EntryOutcome::kRefused : EntryOutcome::kWritten);
    const std::vector<std::string> going = {"begin A.TXT", "commit A.TXT", "begin B.DAT", "abandon B.DAT",
                                            "begin C.TXT", "commit C.TXT"};
    const std::vector<std::string> stopping = {"begin A.TXT", "commit A.TXT", "begin B.DAT", "abandon B.DAT"};
    EXPECT_EQ(target.log, stop ? stopping : going);
  }
}

TEST(BundleUnpacker, FilesThatFailAfterTheirCommitAreRefusedInTheReportAtTheEnd) {
  const std::string files = Entry(3, "A.TXT", "aaa") + Entry(4, "B.DAT", "bbbb") + Entry(2, "C.TXT", "cc");
  // The gate passes over the first entry: the target never begins it.
  const std::string unsafeFirst = Entry(3, "../x", "xxx") + files;
  struct Case {
    const char* name;
    const std::string& stream;
    std::vector<ExtractTarget::LateFailure> late;  // by Begin
    std::vector<EntryOutcome> outcomes;            // by entry
  };
  const EntryOutcome ok = EntryOutcome::kWritten;
  const EntryOutcome refused = EntryOutcome::kRefused;
  const EntryOutcome unsafe = EntryOutcome::kUnsafeName;
  const std::vector<Case> cases = {
      {"none", files, {}, {ok, ok, ok}},
      {"the first", files, {{0, "late 0"}}, {refused, ok, ok}},
      {"the last", files, {{2, "late 2"}}, {ok, ok, refused}},
      {"two", files, {{0, "late 0"}, {1, "late 1"}}, {refused, refused, ok}},
      {"one never begun", files, {{7, "late 7"}}, {ok, ok, ok}},
      {"the first begun, after a name passed over", unsafeFirst, {{0, "late 1"}}, {unsafe, refused, ok, ok}},
      {"the last begun, after a name passed over", unsafeFirst, {{2, "late 3"}}, {unsafe, ok, ok, refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& stream = c.stream;
    RecordingTarget target;
    target.late = c.late;
    PlainNames gate;
    BundleUnpacker unpacker(target, gate, true);
    unpacker.StreamBegins(static_cast<uint32_t>(stream.size()));
    unpacker.Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    EXPECT_EQ(unpacker.Finish(), StreamKind::kBundle);
    const std::vector<ExtractedEntry>& entries = unpacker.report().entries;
    ASSERT_EQ(entries.size(), c.outcomes.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].outcome, c.outcomes[i]) << "entry " << i;
      if (c.outcomes[i] == refused) {
        EXPECT_EQ(entries[i].why, "late " + std::to_string(i));
      }
    }
  }
}

TEST(BundleUnpacker, PassesOverTheEntriesItsGateRefusesWithTheirReasons) {
  const std::string stream = Entry(3, "../x", "xxx") + Entry(3, "OK.TXT", "ok!") + Entry(1, "a/b", "y");
  RecordingTarget target;
  PlainNames gate;
  BundleUnpacker unpacker(target, gate, true);
  unpacker.StreamBegins(static_cast<uint32_t>(stream.size()));
  unpacker.Write(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  EXPECT_EQ(unpacker.Finish(), StreamKind::kBundle);
  EXPECT_EQ(target.log, (std::vector<std::string>{"begin OK.TXT", "commit OK.TXT"}));
  EXPECT_EQ(target.files["OK.TXT"], "ok!");
  const std::vector<ExtractedEntry>& entries = unpacker.report().entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].outcome, EntryOutcome::kUnsafeName);
  EXPECT_EQ(entries[1].outcome, EntryOutcome::kWritten);
  EXPECT_EQ(entries[2].outcome, EntryOutcome::kUnsafeName);
}

}  // namespace
}  // namespace vamor
