// Extraction held to the manifest: a file whose bytes still decode but
// differ from those written is not let into place, every other file is.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "archive/backup_writer.h"
#include "manifest/manifest_check.h"
#include "manifest/manifest_extract.h"
#include "unpack/bundle_extract.h"
#include "tests/native/support_archive_files.h"
#include "tests/native/support_scripted_ui.h"

namespace vamor::test {
namespace {

// Keeps what is committed; counts what is abandoned.
class MemoryTarget final : public ExtractTarget {
 public:
  bool Begin(const std::string& name, std::string*) override {
    m_name = name;
    m_bytes.clear();
    return true;
  }
  bool Write(const uint8_t* data, size_t size, std::string*) override {
    m_bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  bool Commit(std::string*) override {
    committed[m_name] = m_bytes;
    return true;
  }
  void Abandon() override { ++abandoned; }

  std::map<std::string, std::string> committed;
  int abandoned = 0;

 private:
  std::string m_name;
  std::string m_bytes;
};

class ManifestExtractTest : public ::testing::Test {
 protected:
  ArchiveSandbox sandbox;
  ScriptedUi ui;
  std::string base = sandbox.Path("SET");

  // A literal byte of the noise file changed: the block still decodes.
  void SetUp() override {
    MakeDirectory(sandbox.Path("src"));
    WriteBytes(sandbox.Path("src/noise.bin"), NoiseBytes(3000, 1));
    ASSERT_EQ(VamorZip(TestContext(), sandbox.Path("src").c_str(), base.c_str(), 1440, "x", 1), 0);
    manifest = ManifestOfSet(base);
  }

  void ChangeByte(long offset) {
    std::string volume = *ReadBytes(base + ".VXC");
    volume[static_cast<size_t>(offset)] ^= 0x01;
    WriteBytes(base + ".VXC", volume);
  }

  Manifest manifest;
};

TEST_F(ManifestExtractTest, LetsInOnlyFilesWithTheirOwnChecksum) {
  const std::map<std::string, std::string> whole = {{"noise.bin", NoiseBytes(3000, 1)}};
  {
    const ExtractionPlan plan = PlanExtraction(base, false);
    MemoryTarget memory;
    ManifestCheckedTarget checked(memory, manifest);
    const ExtractionReport report = RunExtraction(base, plan, checked);
    EXPECT_TRUE(report.AllWritten());
    EXPECT_EQ(memory.committed, whole);
  }
  ChangeByte(1500);
  const ExtractionPlan plan = PlanExtraction(base, true);
  ASSERT_TRUE(plan.ready);
  ASSERT_EQ(plan.entries.size(), 1u);
  ASSERT_TRUE(plan.entries[0].whole);  // the structure cannot tell
  MemoryTarget memory;
  ManifestCheckedTarget checked(memory, manifest);
  const ExtractionReport report = RunExtraction(base, plan, checked);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(report.entries[0].outcome, EntryOutcome::kRefused);
  EXPECT_EQ(report.entries[0].why, kMemberChanged);
  EXPECT_TRUE(memory.committed.empty());
  EXPECT_EQ(memory.abandoned, 1);
}

TEST_F(ManifestExtractTest, RefusesNamesAndKindsTheManifestDoesNotRecord) {
  MemoryTarget memory;
  ManifestCheckedTarget checked(memory, manifest);
  std::string why;
  EXPECT_FALSE(checked.Begin("other.bin", &why));
  EXPECT_EQ(why, "the manifest records no file of this name");
  EXPECT_FALSE(checked.Begin("", &why));
  ASSERT_TRUE(checked.Begin("noise.bin", &why));
  // A second file of the same name has no digest left to be held to.
  EXPECT_FALSE(checked.Begin("noise.bin", &why));

  Manifest single = manifest;
  single.bundle = false;
  single.members.clear();
  ManifestCheckedTarget one(memory, single);
  EXPECT_FALSE(one.Begin("noise.bin", &why));
  EXPECT_EQ(why, "the manifest records a single file, not a bundle");
}

}  // namespace
}  // namespace vamor::test
