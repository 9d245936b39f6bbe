// Extraction planning and writing with a target that keeps files in memory:
// which files of a damaged set are written whole, which are reported, how
// the planner re-synchronises on entry headers after lost bytes and gaps
// without taking a decoy for an entry, and that no unsafe name, refused
// file or half-written file reaches the target.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "unpack/bundle_extract.h"
#include "tests/native/support_archive_files.h"
#include "tests/native/support_scripted_ui.h"

namespace vamor::test {
namespace {

class MemoryTarget final : public ExtractTarget {
 public:
  bool Begin(const std::string& name, std::string* why) override {
    if (refuse.count(name)) {
      *why = "refused";
      return false;
    }
    m_name = name;
    m_data.clear();
    return true;
  }
  bool Write(const uint8_t* data, size_t size, std::string* why) override {
    if (failWrites.count(m_name)) {
      *why = "write failed";
      return false;
    }
    m_data.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool Commit(std::string*) override {
    files[m_name] = m_data;
    return true;
  }
  void Abandon() override { ++abandoned; }

  std::map<std::string, std::string> files;
  std::set<std::string> refuse, failWrites;
  int abandoned = 0;

 private:
  std::string m_name, m_data;
};

std::string Entry(const std::string& name, const std::string& data) {
  std::string header(4, '\0');
  const auto size = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
  std::string field = name;
  field.resize(80, ' ');
  return header + field + data;
}

struct File {
  std::string name, data;
};

// A: 5000 bytes, B: 6000, C: 2000, D: 3000. Headers at 0, 5084, 11168,
// 13252; the stream ends at 16336. Volume 1 holds A's header, volume 2 A's
// end and B's header, volume 3 B's end and C's header, volume 4 C's end and D.
std::vector<File> Ledger(bool decoy) {
  std::vector<File> files = {{"A.DAT", MixedBytes(5000, 1)},
                             {"凭证.DBF", MixedBytes(6000, 2)},
                             {"C.DAT", MixedBytes(2000, 3)},
                             {"D.DAT", MixedBytes(3000, 4)}};
  if (decoy) {
    // Inside B's data, after block 1: a header that leads exactly to D's.
    const std::string fake = Entry("FAKE.TXT", "").substr(0, 84);
    std::string header = fake;
    const uint32_t size = 13252 - 9000 - 84;
    for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
    files[1].data.replace(9000 - 5168, 84, header);
  }
  return files;
}

std::string Stream(const std::vector<File>& files) {
  std::string stream;
  for (const File& f : files) stream += Entry(f.name, f.data);
  return stream;
}

class ExtractTest : public ::testing::Test {
 protected:
  ArchiveSandbox sandbox;
  ScriptedUi ui;
  std::string base = sandbox.Path("SET");

  // One record per volume: volume n holds stream bytes 4096(n-1) on.
  void Make(const std::string& stream) {
    WriteBytes(sandbox.Path("stream"), stream);
    ASSERT_EQ(VamorZip(test::TestContext(), sandbox.Path("stream").c_str(), base.c_str(), 0, "x", 0), 0);
  }
  std::string Volume(int place) const { return VolumeNames(base, place).back(); }
  void BadBlock(int place) const {
    FILE* f = std::fopen(Volume(place).c_str(), "r+b");
    std::fseek(f, 16, SEEK_SET);
    std::fputc(0x9F, f);
    std::fputc(0xFF, f);
    std::fclose(f);
  }
  ExtractionReport Extract(MemoryTarget& target, bool salvage = true) {
    const ExtractionPlan plan = PlanExtraction(base, salvage);
    unplaced = plan.unplaced;
    return RunExtraction(base, plan, target);
  }
  static EntryOutcome Outcome(const ExtractionReport& report, const std::string& name) {
    for (const ExtractedEntry& e : report.entries) {
      if (e.name == name) return e.outcome;
    }
    ADD_FAILURE() << "no entry " << name;
    return EntryOutcome::kLost;
  }
  std::vector<std::string> unplaced;
};

struct SalvageCase {
  const char* name;
  bool decoy;
  int badBlock;       // volume whose block cannot be decoded, 0: none
  int missing;        // volume removed, 0: none
  const char* written;  // names written, in order, '|' between
  bool stretchLost;   // a stretch whose entries cannot be placed is reported
};

class SalvageTest : public ExtractTest, public ::testing::WithParamInterface<SalvageCase> {};

TEST_P(SalvageTest, WritesEveryWholeFileAndNothingElse) {
  const SalvageCase& c = GetParam();
  const std::vector<File> files = Ledger(c.decoy);
  Make(Stream(files));
  if (c.badBlock) BadBlock(c.badBlock);
  if (c.missing) std::remove(Volume(c.missing).c_str());

  MemoryTarget target;
  const ExtractionReport report = Extract(target);
  std::string written;
  for (const auto& [name, data] : target.files) {
    bool matched = false;
    for (const File& f : files) matched = matched || (f.name == name && f.data == data);
    EXPECT_TRUE(matched) << name << " was written with bytes that are not its own";
  }
  for (const File& f : files) {
    if (target.files.count(f.name)) written += (written.empty() ? "" : "|") + f.name;
  }
  EXPECT_EQ(written, c.written);
  EXPECT_EQ(target.files.count("FAKE.TXT"), 0u) << "a decoy header was taken for an entry";
  EXPECT_EQ(!unplaced.empty(), c.stretchLost);
  EXPECT_EQ(report.AllWritten() && unplaced.empty(), c.badBlock == 0 && c.missing == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Damages, SalvageTest,
    ::testing::Values(
        SalvageCase{"sound", false, 0, 0, "A.DAT|凭证.DBF|C.DAT|D.DAT", false},
        // Volume 3's block: B's data is cut, C's header lost; D is found again.
        SalvageCase{"bad_block_on_c_header", false, 3, 0, "A.DAT|D.DAT", true},
        // Volume 2's block: A's end and B's header; C and D are found again.
        SalvageCase{"bad_block_on_b_header", false, 2, 0, "C.DAT|D.DAT", true},
        // With a decoy in B's data that leads to D as well, C is in doubt.
        SalvageCase{"bad_block_with_decoy", true, 2, 0, "D.DAT", true},
        SalvageCase{"missing_volume", false, 0, 2, "C.DAT|D.DAT", true},
        SalvageCase{"missing_last_volume", false, 0, 4, "A.DAT|凭证.DBF", false},
        SalvageCase{"decoy_in_a_sound_set", true, 0, 0, "A.DAT|凭证.DBF|C.DAT|D.DAT", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtractTest, ADamagedSetIsRefusedWithoutSalvage) {
  Make(Stream(Ledger(false)));
  BadBlock(3);
  const ExtractionPlan plan = PlanExtraction(base, false);
  EXPECT_FALSE(plan.ready);
  ASSERT_EQ(plan.problems.size(), 1u);
  EXPECT_EQ(plan.problems[0].kind, SetProblemKind::kUndecodableBlock);
  MemoryTarget target;
  EXPECT_TRUE(RunExtraction(base, plan, target).entries.empty());
  EXPECT_TRUE(target.files.empty());
}

TEST_F(ExtractTest, UnsafeNamesNeverReachTheTarget) {
  // 0x95 0x5C is one GBK character whose second byte is a backslash.
  const std::vector<std::string> names = {"../x", "a/b", "a\\b", "C:x", "..", ".", "", std::string("nu\0l", 4),
                                          "\x95\x5C.TXT", "plain.txt"};
  std::string stream;
  for (const std::string& n : names) stream += Entry(n, "data");
  Make(stream);
  MemoryTarget target;
  const ExtractionReport report = Extract(target, false);
  EXPECT_EQ(target.files.size(), 2u);
  EXPECT_EQ(target.files.count("\x95\x5C.TXT"), 1u);
  EXPECT_EQ(target.files.count("plain.txt"), 1u);
  size_t unsafe = 0;
  for (const ExtractedEntry& e : report.entries) unsafe += e.outcome == EntryOutcome::kUnsafeName;
  EXPECT_EQ(unsafe, names.size() - 2);
}

TEST_F(ExtractTest, RefusedAndFailedFilesAreReportedAndHalfFilesAbandoned) {
  Make(Stream(Ledger(false)) + Entry("D.DAT", "again") + Entry("EMPTY", ""));
  MemoryTarget target;
  target.refuse = {"C.DAT"};
  target.failWrites = {"凭证.DBF"};
  const ExtractionReport report = Extract(target, false);
  EXPECT_EQ(Outcome(report, "A.DAT"), EntryOutcome::kWritten);
  EXPECT_EQ(Outcome(report, "凭证.DBF"), EntryOutcome::kRefused);
  EXPECT_EQ(Outcome(report, "C.DAT"), EntryOutcome::kRefused);
  EXPECT_EQ(target.abandoned, 1);
  EXPECT_EQ(target.files.count("凭证.DBF"), 0u);
  // The first of two entries of one name is written, the second reported.
  EXPECT_EQ(target.files["D.DAT"], Ledger(false)[3].data);
  EXPECT_EQ(report.entries[4].outcome, EntryOutcome::kRefused);
  EXPECT_EQ(target.files.count("EMPTY"), 1u);
  EXPECT_EQ(target.files["EMPTY"], "");
  EXPECT_FALSE(report.AllWritten());
}

TEST_F(ExtractTest, ASingleFileIsWrittenOnlyWhenWhole) {
  const std::string file = std::string(6, '\xFF') + MixedBytes(9000, 9);
  Make(file);
  MemoryTarget target;
  ExtractionReport report = Extract(target);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(target.files[""], file);

  BadBlock(2);
  MemoryTarget damaged;
  report = Extract(damaged);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::kLost);
  EXPECT_TRUE(damaged.files.empty());
}

}  // namespace
}  // namespace vamor::test
