// The manifest's text: what FormatManifest writes and ParseManifest takes
// back, the edits and cuts that make a manifest unsound, names that need
// the checksum tools' escapes, and the write through a temporary name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "tests/native/support_archive_files.h"

namespace vamor::test {
namespace {

Digest DigestOf(const std::string& text) { return Sha256Of(text.data(), text.size()); }

Manifest SampleBundle() {
  Manifest m;
  m.volumes = {{"SET.VXC", 1440123, DigestOf("one")}, {"SET.001", 2345, DigestOf("two")}};
  m.totalSize = 1442000;
  m.streamSize = 1442000;
  m.stream = DigestOf("stream");
  m.bundle = true;
  m.members = {{"会计凭证.txt", 1000, DigestOf("a")}, {"", 0, DigestOf("")}, {"b", 1441000 - 84 * 3, DigestOf("b")}};
  return m;
}

void ExpectSame(const Manifest& a, const Manifest& b) {
  ASSERT_EQ(a.volumes.size(), b.volumes.size());
  for (size_t i = 0; i < a.volumes.size(); ++i) {
    EXPECT_EQ(a.volumes[i].name, b.volumes[i].name);
    EXPECT_EQ(a.volumes[i].size, b.volumes[i].size);
    EXPECT_EQ(a.volumes[i].digest, b.volumes[i].digest);
  }
  EXPECT_EQ(a.totalSize, b.totalSize);
  EXPECT_EQ(a.streamSize, b.streamSize);
  EXPECT_EQ(a.stream, b.stream);
  EXPECT_EQ(a.bundle, b.bundle);
  ASSERT_EQ(a.members.size(), b.members.size());
  for (size_t i = 0; i < a.members.size(); ++i) {
    EXPECT_EQ(a.members[i].name, b.members[i].name);
    EXPECT_EQ(a.members[i].size, b.members[i].size);
    EXPECT_EQ(a.members[i].digest, b.members[i].digest);
  }
}

// The manifest text with its closing self-checksum line made anew, as an
// editor who knows the format would leave it.
std::string Resealed(const std::string& text) {
  const size_t last = text.rfind("# manifest ");
  const std::string body = text.substr(0, last);
  return body + "# manifest " + DigestHex(Sha256Of(body.data(), body.size())) + "\n";
}

TEST(ManifestFormat, WritesTheChecksumLinesFirstThenTheComments) {
  const std::string text = FormatManifest(SampleBundle());
  const std::string expected =
      DigestHex(DigestOf("one")) + "  SET.VXC\n" + DigestHex(DigestOf("two")) + "  SET.001\n" +
      "# vamor checksum manifest, format 1\n"
      "# volumes 2\n"
      "# volume 1 1440123\n"
      "# volume 2 2345\n"
      "# total-size 1442000\n"
      "# stream 1442000 " + DigestHex(DigestOf("stream")) + "\n"
      "# members 3\n"
      "# member " + DigestHex(DigestOf("a")) + " 1000 " + HexOf("会计凭证.txt", 12) + "\n"
      "# member " + DigestHex(DigestOf("")) + " 0 -\n"
      "# member " + DigestHex(DigestOf("b")) + " 1440748 62\n";
  ASSERT_GT(text.size(), expected.size());
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.substr(expected.size()), "# manifest " + DigestHex(DigestOf(expected)) + "\n");
}

TEST(ManifestFormat, ParsesWhatItWrites) {
  for (const bool bundle : {true, false}) {
    Manifest m = SampleBundle();
    if (!bundle) {
      m.bundle = false;
      m.members.clear();
    }
    Manifest back;
    std::string why;
    ASSERT_TRUE(ParseManifest(FormatManifest(m), &back, &why)) << why;
    ExpectSame(m, back);
    EXPECT_EQ(FormatManifest(back), FormatManifest(m));
  }
}

TEST(ManifestFormat, EscapesNamesAsTheChecksumToolsDo) {
  Manifest m = SampleBundle();
  m.volumes[0].name = "A:\\SET.VXC";
  m.volumes[1].name = "odd\nname\r";
  const std::string text = FormatManifest(m);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "\\" + DigestHex(DigestOf("one")) + "  A:\\\\SET.VXC\n");
  EXPECT_NE(text.find("\\" + DigestHex(DigestOf("two")) + "  odd\\nname\\r\n"), std::string::npos);
  Manifest back;
  std::string why;
  ASSERT_TRUE(ParseManifest(text, &back, &why)) << why;
  EXPECT_EQ(back.volumes[0].name, "A:\\SET.VXC");
  EXPECT_EQ(back.volumes[1].name, "odd\nname\r");
}

struct Damage {
  const char* what;
  std::string (*edit)(const std::string&);
  const char* why;  // a part of the reason given
};

std::string Replace(const std::string& text, const std::string& from, const std::string& to) {
  std::string out = text;
  const size_t at = out.find(from);
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

TEST(ManifestFormat, RefusesTextThatWasCutOrEdited) {
  const std::string text = FormatManifest(SampleBundle());
  const std::vector<Damage> cases = {
      {"a digit of a volume's checksum changed",
       [](const std::string& t) { return std::string(1, t[0] == '0' ? '1' : '0') + t.substr(1); },
       "its own checksum does not match"},
      {"a size changed", [](const std::string& t) { return Replace(t, "# volume 2 2345", "# volume 2 2346"); },
       "its own checksum does not match"},
      {"cut before its closing line", [](const std::string& t) { return t.substr(0, t.rfind("# manifest")); },
       "closing checksum line is missing"},
      {"cut inside a line", [](const std::string& t) { return t.substr(0, t.size() - 5); }, "complete line"},
      {"empty", [](const std::string&) { return std::string(); }, "complete line"},
      {"a member line removed and resealed",
       [](const std::string& t) {
         const size_t at = t.find("# member ");
         return Resealed(t.substr(0, at) + t.substr(t.find('\n', at) + 1));
       },
       "announces 3 members and lists 2"},
      {"a checksum line removed and resealed",
       [](const std::string& t) { return Resealed(t.substr(t.find('\n') + 1)); }, "out of place"},
      {"a newer format, resealed",
       [](const std::string& t) { return Resealed(Replace(t, "format 1", "format 2")); }, "format 2"},
      {"an unknown comment, resealed",
       [](const std::string& t) { return Resealed(Replace(t, "# total-size", "# mtime 5\n# total-size")); },
       "unknown"},
      {"a negative member size, resealed",
       [](const std::string& t) { return Resealed(Replace(t, " 1000 ", " -1000 ")); }, "malformed"},
      {"the stream line removed, resealed",
       [](const std::string& t) {
         const size_t at = t.find("# stream ");
         return Resealed(t.substr(0, at) + t.substr(t.find('\n', at) + 1));
       },
       "stream line is missing"},
  };
  for (const Damage& d : cases) {
    Manifest back;
    std::string why;
    EXPECT_FALSE(ParseManifest(d.edit(text), &back, &why)) << d.what;
    EXPECT_NE(why.find(d.why), std::string::npos) << d.what << ": " << why;
  }
}

TEST(ManifestFormat, NamesTheManifestAfterTheBase) {
  EXPECT_EQ(ManifestPathFor("/mnt/floppy/LEDGER"), "/mnt/floppy/LEDGER.SHA256");
  EXPECT_EQ(FileNameOf("/mnt/floppy/LEDGER.001"), "LEDGER.001");
  EXPECT_EQ(FileNameOf("LEDGER.VXC"), "LEDGER.VXC");
}

class ManifestFileTest : public ::testing::Test {
 protected:
  ArchiveSandbox sandbox;
  std::string path = sandbox.Path("SET.SHA256");
};

TEST_F(ManifestFileTest, ReplacesAnOldManifestWholeAndLeavesNoTemporary) {
  Manifest first = SampleBundle();
  std::string why;
  ASSERT_TRUE(WriteManifestFile(path, first, &why)) << why;
  Manifest second = first;
  second.volumes.pop_back();
  second.stream = DigestOf("other");
  // A temporary left by an interrupted run is replaced, not an obstacle.
  WriteBytes(path + ".tmp", "half a manifest");
  ASSERT_TRUE(WriteManifestFile(path, second, &why)) << why;
  EXPECT_EQ(ReadBytes(path), FormatManifest(second));
  EXPECT_EQ(ListNames(sandbox.Path()), (std::vector<std::string>{"SET.SHA256", "tmp"}));

  Manifest back;
  ASSERT_EQ(ReadManifestFile(path, &back, &why), ManifestFile::kFound) << why;
  ExpectSame(second, back);
}

TEST_F(ManifestFileTest, TellsAMissingManifestFromADamagedOne) {
  Manifest back;
  std::string why;
  EXPECT_EQ(ReadManifestFile(path, &back, &why), ManifestFile::kMissing);
  // Damaged, its lines are still read one by one.
  WriteBytes(path, FormatManifest(SampleBundle()).substr(10));
  EXPECT_EQ(ReadManifestFile(path, &back, &why), ManifestFile::kDamagedUsable);
  EXPECT_NE(why.find("does not match"), std::string::npos) << why;
  EXPECT_EQ(back.damage, why);
  // With no line that says it is a manifest, nothing of it is used.
  WriteBytes(path, FormatManifest(SampleBundle()).substr(200));
  EXPECT_EQ(ReadManifestFile(path, &back, &why), ManifestFile::kDamaged);
  EXPECT_NE(why.find("no line says which format it is"), std::string::npos) << why;
}

TEST_F(ManifestFileTest, AFailedWriteLeavesNeitherManifestNorTemporary) {
  const std::string inMissingDir = sandbox.Path("no-such-dir/SET.SHA256");
  std::string why;
  EXPECT_FALSE(WriteManifestFile(inMissingDir, SampleBundle(), &why));
  EXPECT_NE(why.find("no-such-dir/SET.SHA256.tmp"), std::string::npos) << why;
  EXPECT_EQ(ListNames(sandbox.Path()), (std::vector<std::string>{"tmp"}));
}

}  // namespace
}  // namespace vamor::test
