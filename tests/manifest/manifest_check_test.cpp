// Sets written by the backup, sealed, then damaged one way at a time and
// held against their manifests: which volumes and members are named, when
// the manifest is taken to describe an earlier set, and what sha256sum -c
// makes of the same manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archive/backup_writer.h"
#include "archive/restore_reader.h"
#include "manifest/manifest_check.h"
#include "manifest/manifest_writer.h"
#include "tests/native/support_archive_files.h"
#include "tests/native/support_scripted_ui.h"

namespace vamor::test {
namespace {

struct Damage {
  const char* what;
  void (*apply)(const std::string& base, const std::string& other);  // other: a second set's base
  std::vector<int> volumes;  // places named, in order
  bool streamMatches;
  // The stream's bytes that changed or were lost: members overlapping them
  // are named. from == to: none; to == -1: everything from there on.
  int64_t from, to;
  // The places named when the volume files alone are compared, if other.
  std::vector<int> filesAlone = {};
};

void Flip(const std::string& path, long offset, int mask) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << path;
  std::fseek(f, offset, SEEK_SET);
  const int c = std::fgetc(f);
  std::fseek(f, offset, SEEK_SET);
  std::fputc(c ^ mask, f);
  std::fclose(f);
}

std::string Volume(const std::string& base, int place) { return VolumeNames(base, place).back(); }

class ManifestCheckTest : public ::testing::Test {
 protected:
  ArchiveSandbox sandbox;
  ScriptedUi ui;
  std::string base = sandbox.Path("SET");
  std::string other = sandbox.Path("OTHER");

  // A bundle of three files; with volumes of capacity 0 each volume holds
  // one record, so volume k holds stream bytes 4096 (k - 1) to 4096 k.
  void SetUp() override {
    MakeDirectory(sandbox.Path("src"));
    WriteBytes(sandbox.Path("src/a.txt"), MixedBytes(9000, 1));
    WriteBytes(sandbox.Path("src/b.dat"), MixedBytes(6000, 2));
    WriteBytes(sandbox.Path("src/c.bin"), NoiseBytes(12000, 3));
    ASSERT_EQ(VamorZip(TestContext(), sandbox.Path("src").c_str(), base.c_str(), 0, "x", 1), 0);
    // Another set of files of the same names and sizes: the same TotalSize
    // and volume count, other bytes in every volume.
    MakeDirectory(sandbox.Path("src2"));
    WriteBytes(sandbox.Path("src2/a.txt"), MixedBytes(9000, 11));
    WriteBytes(sandbox.Path("src2/b.dat"), MixedBytes(6000, 12));
    WriteBytes(sandbox.Path("src2/c.bin"), NoiseBytes(12000, 13));
    ASSERT_EQ(VamorZip(TestContext(), sandbox.Path("src2").c_str(), other.c_str(), 0, "x", 1), 0);
    Seal(base);
  }

  void Seal(const std::string& set) {
    manifest = ManifestOfSet(set);
    std::string why;
    ASSERT_TRUE(WriteManifestFile(ManifestPathFor(set), manifest, &why)) << why;
  }

  // The manifest's members whose header or data overlap [from, to).
  std::vector<std::string> MembersIn(int64_t from, int64_t to) const {
    std::vector<std::string> names;
    int64_t offset = 0;
    for (const ManifestMember& m : manifest.members) {
      const int64_t end = offset + 84 + m.size;
      if (from < end && (to < 0 || offset < to)) names.push_back(m.name);
      offset = end;
    }
    return names;
  }

  Manifest manifest;
};

TEST_F(ManifestCheckTest, ASealedSetMatchesItsManifest) {
  ASSERT_EQ(manifest.volumes.size(), 7u);
  ASSERT_TRUE(manifest.bundle);
  ASSERT_EQ(manifest.members.size(), 3u);
  EXPECT_EQ(manifest.volumes[1].name, "SET.001");
  EXPECT_EQ(manifest.streamSize, 3 * 84 + 27000);
  const SealCheck check = CheckSetAgainstManifest(base);
  EXPECT_EQ(check.state, SealState::kMatches);
  EXPECT_TRUE(check.streamMatches);
  EXPECT_TRUE(check.volumes.empty());
  EXPECT_TRUE(check.members.empty());
  // The same set gives the same manifest, byte for byte.
  EXPECT_EQ(FormatManifest(ManifestOfSet(base)), ReadBytes(ManifestPathFor(base)));
}

TEST_F(ManifestCheckTest, NamesEveryVolumeAndMemberThatDiffers) {
  const std::vector<Damage> cases = {
      {"a bit of volume 3's data", [](const std::string& b, const std::string&) { Flip(Volume(b, 3), 40, 0x10); },
       {3}, false, 8192, 12288},
      {"a bit of the last volume's data",
       [](const std::string& b, const std::string&) { Flip(Volume(b, 7), 30, 0x01); }, {7}, false, 24576, 27252},
      {"volume 2's VolumeNumber", [](const std::string& b, const std::string&) { Flip(Volume(b, 2), 4, 0x04); },
       {2}, true, 0, 0},
      {"volume 5's TotalSize", [](const std::string& b, const std::string&) { Flip(Volume(b, 5), 9, 0x80); },
       {5}, true, 0, 0},
      // The rest of volume 4 is lost, and TotalSize says how much: the
      // members after it are found where they lie.
      {"the length of volume 4's record",
       [](const std::string& b, const std::string&) { Flip(Volume(b, 4), 13, 0x02); }, {4}, false, 12288, 16384},
      {"volume 2's MoreVolumes set to 0",
       [](const std::string& b, const std::string&) { PatchLe32(Volume(b, 2), 0, 0); }, {2, 3, 4, 5, 6, 7}, false,
       8192, -1, {2}},
      {"volume 1 replaced by the other set's",
       [](const std::string& b, const std::string& o) { WriteBytes(Volume(b, 1), *ReadBytes(Volume(o, 1))); }, {1},
       false, 0, 4096},
      {"volume 6 removed", [](const std::string& b, const std::string&) { std::remove(Volume(b, 6).c_str()); },
       {6}, false, 20480, -1},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    const std::string kept = *ReadBytes(ManifestPathFor(base));
    d.apply(base, other);
    const SealCheck check = CheckSetAgainstManifest(base);
    EXPECT_EQ(check.state, SealState::kDiffers);
    std::vector<int> places;
    for (const VolumeFinding& f : check.volumes) {
      places.push_back(f.place);
      EXPECT_EQ(f.path, Volume(base, f.place));
    }
    EXPECT_EQ(places, d.volumes);
    if (!check.volumes.empty() && d.volumes[0] != 6) {
      EXPECT_EQ(DescribeVolumeFinding(check.volumes[0]), Volume(base, d.volumes[0]) + ": " + kVolumeChanged);
    }
    EXPECT_EQ(check.streamMatches, d.streamMatches);
    std::vector<std::string> members;
    for (const MemberFinding& m : check.members) members.push_back(m.name);
    EXPECT_EQ(members, d.from == d.to ? std::vector<std::string>{} : MembersIn(d.from, d.to));
    // The volume files alone, without expanding them, tell the same.
    const SealCheck files = CheckVolumesAgainstManifest(base);
    EXPECT_EQ(files.state, SealState::kDiffers);
    places.clear();
    for (const VolumeFinding& f : files.volumes) places.push_back(f.place);
    EXPECT_EQ(places, d.filesAlone.empty() ? d.volumes : d.filesAlone);
    // Put the set back for the next case.
    ASSERT_EQ(VamorZip(TestContext(), sandbox.Path("src").c_str(), base.c_str(), 0, "x", 1), 0);
    ASSERT_EQ(ReadBytes(ManifestPathFor(base)), kept);
    ASSERT_EQ(CheckSetAgainstManifest(base).state, SealState::kMatches);
    ASSERT_EQ(CheckVolumesAgainstManifest(base).state, SealState::kMatches);
  }
}

// The stream read back as a restore held to the manifest takes it: passed
// through the digester as it is written out, then held to the manifest.
bool HoldStreamRead(const std::string& stream, SealCheck* check) {
  StreamDigester digester(check->manifest);
  digester.Observe(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  return HoldStream(digester.Finish(), check);
}

TEST_F(ManifestCheckTest, HoldsAStreamReadBackToTheManifest) {
  const std::string stream = sandbox.Path("stream");
  ASSERT_EQ(VamorUnZip(TestContext(), base.c_str(), stream.c_str(), "x", 2), 0);
  SealCheck check = CheckVolumesAgainstManifest(base);
  ASSERT_EQ(check.state, SealState::kMatches);
  EXPECT_TRUE(HoldStreamRead(*ReadBytes(stream), &check));
  EXPECT_TRUE(check.streamMatches);

  // One byte of the second member's data, as a reading gone wrong would give.
  std::string bytes = *ReadBytes(stream);
  const size_t second = 84 + static_cast<size_t>(manifest.members[0].size) + 84;
  bytes[second + 10] ^= 0x20;
  WriteBytes(stream, bytes);
  check = CheckVolumesAgainstManifest(base);
  EXPECT_FALSE(HoldStreamRead(*ReadBytes(stream), &check));
  EXPECT_EQ(check.state, SealState::kDiffers);
  EXPECT_FALSE(check.streamMatches);
  ASSERT_EQ(check.members.size(), 1u);
  EXPECT_EQ(check.members[0].index, 1u);
  EXPECT_EQ(check.members[0].what, "its bytes differ from those written");

  // Cut short: the last member cannot all be had.
  WriteBytes(stream, bytes.substr(0, bytes.size() - 1));
  check = CheckVolumesAgainstManifest(base);
  EXPECT_FALSE(HoldStreamRead(*ReadBytes(stream), &check));
  ASSERT_EQ(check.members.size(), 2u);
  EXPECT_EQ(check.members[1].what, "its bytes cannot all be read from the set");
}

TEST_F(ManifestCheckTest, TellsAnEarlierSetFromADamagedOne) {
  // The other set written over this one, its manifest left behind: no
  // volume is as the manifest has it, and a volume's size differs.
  ASSERT_NE(ReadBytes(Volume(base, 1))->size(), ReadBytes(Volume(other, 1))->size());
  for (int place = 1; place <= 7; ++place) {
    WriteBytes(Volume(base, place), *ReadBytes(Volume(other, place)));
  }
  SealCheck check = CheckSetAgainstManifest(base);
  EXPECT_EQ(check.state, SealState::kEarlierSet);
  EXPECT_EQ(check.why, kEarlierSetNote);
  EXPECT_TRUE(check.volumes.empty());

  // A set of one volume with one byte changed: no volume matches either,
  // but count, size and TotalSize are those of the manifest.
  WriteBytes(sandbox.Path("one"), MixedBytes(3000, 5));
  ASSERT_EQ(VamorZip(TestContext(), sandbox.Path("one").c_str(), sandbox.Path("ONE").c_str(), 1440, "x", 0), 0);
  Seal(sandbox.Path("ONE"));
  Flip(sandbox.Path("ONE.VXC"), 20, 0x08);
  check = CheckSetAgainstManifest(sandbox.Path("ONE"));
  EXPECT_EQ(check.state, SealState::kDiffers);
  ASSERT_EQ(check.volumes.size(), 1u);
  EXPECT_EQ(check.volumes[0].what, kVolumeChanged);
  EXPECT_FALSE(check.streamMatches);
  EXPECT_TRUE(check.members.empty());  // a single file has none

  // Its one header's TotalSize changed: the stream still has the size the
  // manifest records, so the header was changed, not the set replaced.
  Flip(sandbox.Path("ONE.VXC"), 20, 0x08);
  Flip(sandbox.Path("ONE.VXC"), 9, 0x01);
  check = CheckSetAgainstManifest(sandbox.Path("ONE"));
  EXPECT_EQ(check.state, SealState::kDiffers);
  ASSERT_EQ(check.volumes.size(), 1u);
  EXPECT_EQ(check.volumes[0].what, kVolumeChanged);
  EXPECT_TRUE(check.streamMatches);
}

TEST_F(ManifestCheckTest, SaysWhyThereIsNothingToCompareWith) {
  const std::string path = ManifestPathFor(base);
  std::string text = *ReadBytes(path);
  text[text.find("# volume 2 ") + 11] ^= 1;
  WriteBytes(path, text);
  // A size line edited: the manifest is damaged, and its checksum lines
  // still find every volume as written.
  SealCheck check = CheckSetAgainstManifest(base);
  EXPECT_EQ(check.state, SealState::kMatches);
  EXPECT_EQ(check.manifestPath, path);
  EXPECT_NE(check.manifestDamage.find("changed after it was written"), std::string::npos) << check.manifestDamage;

  // No line says it is a manifest: nothing to compare with.
  WriteBytes(path, text.substr(text.find("# vamor") + 2));
  check = CheckSetAgainstManifest(base);
  EXPECT_EQ(check.state, SealState::kManifestDamaged);
  EXPECT_NE(check.why.find("no line says which format it is"), std::string::npos) << check.why;

  std::remove(path.c_str());
  check = CheckSetAgainstManifest(base);
  EXPECT_EQ(check.state, SealState::kUnsealed);
  EXPECT_FALSE(check.Sealed());
}

// What the coreutils tool prints for the manifest run in the set's folder.
std::string Sha256sumCheck(const std::string& dir, int* status) {
  const std::string command = "cd '" + dir + "' && sha256sum -c --strict SET.SHA256 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  *status = pclose(pipe);
  return out;
}

TEST_F(ManifestCheckTest, Sha256sumChecksEveryVolumeOfTheManifest) {
  int status = -1;
  std::string out = Sha256sumCheck(sandbox.Path(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "SET.VXC: OK\nSET.001: OK\nSET.002: OK\nSET.003: OK\nSET.004: OK\nSET.005: OK\nSET.006: OK\n");
  Flip(Volume(base, 3), 100, 0x20);
  out = Sha256sumCheck(sandbox.Path(), &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("SET.002: FAILED\n"), std::string::npos) << out;
  EXPECT_NE(out.find("SET.001: OK\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace vamor::test
