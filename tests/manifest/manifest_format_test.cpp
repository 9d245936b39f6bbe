// The manifest's text: what FormatManifest writes and ParseManifest takes
// back, the edits and cuts that make a manifest unsound, names that need
// the checksum tools' escapes, and the write through a temporary name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "manifest/manifest_writer.h"
#include "tests/native/support_archive_files.h"

namespace vamor::test {
namespace {

// Short labels stand for file contents here: hashing the label gives a digest that differs from
// label to label and can be worked out again in the expected text.
Digest DigestOf(const std::string& text) { return Sha256Of(text.data(), text.size()); }

// In format 1, as vamor wrote manifests before modes and times were kept.
Manifest SampleBundle() {
  Manifest m;
  m.format = 1;
  m.volumes = {{"SET.VXC", 1440123, DigestOf("one")}, {"SET.001", 2345, DigestOf("two")}};
  m.totalSize = 1442000;
  m.streamSize = 1442000;
  m.stream = DigestOf("stream");
  m.bundle = true;
  // The sizes add up to streamSize with an 84-byte header for each member: 3 * 84 + 1000 + 0 +
  // 1440748 = 1442000. The empty name and zero size exercise the shortest member line the format
  // can hold.
  m.members = {{"会计凭证.txt", 1000, DigestOf("a"), {}},
               {"", 0, DigestOf(""), {}},
               {"b", 1441000 - 84 * 3, DigestOf("b"), {}}};
  return m;
}

// Compares field by field, so a failure names the field that went wrong. The two ASSERTs on the
// counts come before the loops because those index both vectors by the length of the first; a
// failed ASSERT leaves only this helper, and the calling test runs on.
void ExpectSame(const Manifest& a, const Manifest& b) {
  EXPECT_EQ(a.format, b.format);
  EXPECT_TRUE(a.file == b.file);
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
    EXPECT_TRUE(a.members[i].kept == b.members[i].kept) << i;
  }
}

// The manifest text with its closing self-checksum line made anew, as an
// editor who knows the format would leave it.
std::string Resealed(const std::string& text) {
  // The search runs from the end, since the closing line is the last one, and the new digest
  // covers every byte before it. Without this step an edited text would be refused for its stale
  // checksum, and the test would not reach the check it is meant for.
  const size_t last = text.rfind("# manifest ");
  const std::string body = text.substr(0, last);
  return body + "# manifest " + DigestHex(Sha256Of(body.data(), body.size())) + "\n";
}

TEST(ManifestFormat, WritesTheChecksumLinesFirstThenTheComments) {
  const std::string text = FormatManifest(SampleBundle());
  // Format 1 writes a member's name in hexadecimal, so the name b appears as 62, and an empty name
  // as a lone minus sign so that the field is still there. Volumes are numbered from 1, in the
  // order of the vector.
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
  // Stops the test before the calls below, as substr throws when its start lies beyond the end of
  // the text.
  ASSERT_GT(text.size(), expected.size());
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // Nothing may follow the closing line, and its digest takes in the newline that ends the line
  // before it.
  EXPECT_EQ(text.substr(expected.size()), "# manifest " + DigestHex(DigestOf(expected)) + "\n");
}

TEST(ManifestFormat, ParsesWhatItWrites) {
  for (const bool bundle : {true, false}) {
    Manifest m = SampleBundle();
    // A manifest of a single file lists no members, so the flag and the vector have to change
    // together.
    if (!bundle) {
      m.bundle = false;
      m.members.clear();
    }
    Manifest back;
    std::string why;
    ASSERT_TRUE(ParseManifest(FormatManifest(m), &back, &why)) << why;
    ExpectSame(m, back);
    // Formatting the parsed manifest again must give the same text, which also catches a field
    // that ExpectSame does not compare.
    EXPECT_EQ(FormatManifest(back), FormatManifest(m));
  }
}

TEST(ManifestFormat, EscapesNamesAsTheChecksumToolsDo) {
  Manifest m = SampleBundle();
  m.volumes[0].name = "A:\\SET.VXC";
  // Written raw, this newline would split the checksum line in two and leave the second half as a
  // line of its own.
  m.volumes[1].name = "odd\nname\r";
  const std::string text = FormatManifest(m);
  // A backslash before the digest tells sha256sum that the name on that line is escaped; within
  // the name each backslash is then doubled. Lines with plain names carry no such mark, as the
  // format tests above show.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "\\" + DigestHex(DigestOf("one")) + "  A:\\\\SET.VXC\n");
  EXPECT_NE(text.find("\\" + DigestHex(DigestOf("two")) + "  odd\\nname\\r\n"), std::string::npos);
  Manifest back;
  std::string why;
  ASSERT_TRUE(ParseManifest(text, &back, &why)) << why;
  EXPECT_EQ(back.volumes[0].name, "A:\\SET.VXC");
  EXPECT_EQ(back.volumes[1].name, "odd\nname\r");
}

// One way to spoil an intact manifest text. The edit is a plain function pointer, so the lambdas
// in the table cannot capture anything and must work from the text they are given.
struct Damage {
  const char* what;
  std::string (*edit)(const std::string&);
  const char* why;  // a part of the reason given
};

std::string Replace(const std::string& text, const std::string& from, const std::string& to) {
  std::string out = text;
  // Only the first occurrence is replaced, and a text without the pattern comes back unchanged. In
  // the refusal tests such an unchanged text would parse and so fail the test, rather than pass
  // unnoticed.
  const size_t at = out.find(from);
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// Edits left unsealed must be caught by the closing checksum or by the missing end of a line.
// Those resealed have a correct checksum, so they show that the parser also checks the counts, the
// order of lines, the format number and the fields themselves.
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
         // The space at the end of the pattern keeps it from matching the line "# members 3",
         // which stays and goes on announcing three while two are listed.
         const size_t at = t.find("# member ");
         return Resealed(t.substr(0, at) + t.substr(t.find('\n', at) + 1));
       },
       "announces 3 members and lists 2"},
      {"a checksum line removed and resealed",
       [](const std::string& t) { return Resealed(t.substr(t.find('\n') + 1)); }, "out of place"},
      {"a newer format, resealed",
       [](const std::string& t) { return Resealed(Replace(t, "format 1", "format 3")); }, "format 3"},
      {"format 1's member lines under format 2, resealed",
       [](const std::string& t) { return Resealed(Replace(t, "format 1", "format 2")); }, "malformed"},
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
    // The reason is checked as well as the refusal, because a text refused on other grounds would
    // leave the intended check untested.
    EXPECT_NE(why.find(d.why), std::string::npos) << d.what << ": " << why;
  }
}

// Format 2, as backup writes it: each member's mode and time.
Manifest SampleV2() {
  Manifest m = SampleBundle();
  m.format = 2;
  // In format 2 the stream line of a bundle holds only the size. The digest is therefore left at
  // its zero value, or the manifest read back would not equal this one.
  m.stream = Digest{};
  // The members are chosen to show the short forms of format 2: names with a common start, a time
  // equal to the one before and a time earlier than it. Their sizes do not add up to streamSize,
  // and parsing does not ask for that.
  m.members = {{"LEDGER.DBF", 1000, DigestOf("a"), {0644u, int64_t{1700000000}}},
               {"LEDGER.IDX", 99, DigestOf("b"), {0600u, int64_t{1700000000}}},
               {"LEDGER.BAK", 0, DigestOf(""), {0444u, int64_t{1699999000}}}};
  return m;
}

TEST(ManifestFormat, WritesFormatTwoCompactly) {
  const std::string text = FormatManifest(SampleV2());
  // A member line gives digest, size, octal mode, time, the number of name bytes shared with the
  // member before, and the rest of the name. LEDGER.IDX shares the 7 bytes "LEDGER." with
  // LEDGER.DBF, so only IDX is written; the time of LEDGER.BAK is 1699999000 - 1700000000 = -1000
  // from the one before.
  const std::string expected =
      DigestHex(DigestOf("one")) + "  SET.VXC\n" + DigestHex(DigestOf("two")) + "  SET.001\n" +
      "# vamor checksum manifest, format 2\n"
      "# volumes 2\n"
      "# volume 1 1440123\n"
      "# volume 2 2345\n"
      "# total-size 1442000\n"
      "# stream 1442000\n"
      "# members 3\n"
      "#m " + DigestBase64(DigestOf("a")) + " 1000 644 @1700000000 0 LEDGER.DBF\n"
      "#m " + DigestBase64(DigestOf("b")) + " 99 600 +0 7 IDX\n"
      "#m " + DigestBase64(DigestOf("")) + " 0 444 -1000 7 BAK\n";
  ASSERT_GT(text.size(), expected.size());
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.substr(expected.size()), "# manifest " + DigestHex(DigestOf(expected)) + "\n");
  // A digest of 256 bits at 6 bits a character takes 43 characters, the last one partly filled,
  // and no padding is written.
  EXPECT_EQ(DigestBase64(DigestOf("a")).size(), 43u);
}

// Everything format 2 can record comes back: names that need escapes or
// share nothing, members without mode or time (a set sealed after it was
// written), times before 1970, a single file's own line, and the lines that
// stand alone every 64 members.
TEST(ManifestFormat, ParsesWhatFormatTwoWrites) {
  struct Case {
    const char* what;
    Manifest manifest;
  };
  // The order of the cases matters: the check after the loop takes cases[2] to be the one with 200
  // members.
  std::vector<Case> cases;
  cases.push_back({"the sample", SampleV2()});
  {
    Manifest m = SampleV2();
    // The names "-" and "--" must stay distinct from the empty name, and a missing mode or time
    // from a zero one. The last name holds a zero byte, so its length of 5 is passed explicitly;
    // without it the string would end after the a.
    m.members = {{"会计凭证.txt", 5, DigestOf("a"), {}},
                 {"会计 凭证%.txt", 6, DigestOf("b"), {07755u, int64_t{-86400}}},
                 {"", 0, DigestOf(""), {std::nullopt, int64_t{3}}},
                 {"-", 1, DigestOf("-"), {0u, std::nullopt}},
                 {"--", 2, DigestOf("--"), {0777u, int64_t{kMaxRecordedTime}}},
                 {std::string("a\0b\x7f\n", 5), 3, DigestOf("c"), {0644u, int64_t{-kMaxRecordedTime}}}};
    cases.push_back({"odd names, unknown and extreme fields", m});
  }
  {
    Manifest m = SampleV2();
    m.members.clear();
    for (int i = 0; i < 200; ++i) {
      m.members.push_back({"FILE" + std::to_string(1000 + i) + ".DAT", i, DigestOf(std::to_string(i)),
                           {0640u, int64_t{1600000000 + (i % 7) * 100 - i}}});
    }
    cases.push_back({"more than one run of 64", m});
  }
  {
    Manifest m = SampleV2();
    m.bundle = false;
    m.members.clear();
    // With no member lines, the stream digest is what records the file's bytes, so format 2 lists
    // it for a single file.
    m.stream = DigestOf("stream");
    m.file = {0600u, int64_t{1234567890}};
    cases.push_back({"a single file", m});
    m.file = {};
    cases.push_back({"a single file sealed later", m});
  }
  for (const Case& c : cases) {
    const std::string text = FormatManifest(c.manifest);
    Manifest back;
    std::string why;
    ASSERT_TRUE(ParseManifest(text, &back, &why)) << c.what << ": " << why << "\n" << text;
    ExpectSame(c.manifest, back);
    EXPECT_EQ(FormatManifest(back), text) << c.what;
  }
  // Every 64th member line takes nothing from the one before.
  const std::string runs = FormatManifest(cases[2].manifest);
  // For i = 64 the time is 1600000000 + 1 * 100 - 64 = 1600000036. It is written in full after an
  // @, with a shared count of 0 and the whole name, although the member before has nearly the same
  // name.
  EXPECT_NE(runs.find(" @" + std::to_string(1600000000 + (64 % 7) * 100 - 64) + " 0 FILE1064.DAT\n"), std::string::npos);
}

TEST(ManifestFormat, StillReadsFormatOne) {
  const std::string text = FormatManifest(SampleBundle());
  // Makes sure the sample really is in format 1; were it changed to the newer format, the rest
  // would no longer test what it claims to.
  ASSERT_NE(text.find("format 1\n"), std::string::npos);
  Manifest back;
  std::string why;
  ASSERT_TRUE(ParseManifest(text, &back, &why)) << why;
  EXPECT_EQ(back.format, 1);
  EXPECT_TRUE(back.HasStreamDigest());
  ExpectSame(SampleBundle(), back);
  // Format 1 has no fields for mode and time, so they must come back as unknown, not as zero.
  for (const ManifestMember& m : back.members) EXPECT_TRUE(m.kept == FileAttributes{}) << m.name;
}

TEST(ManifestFormat, RefusesMalformedFormatTwoLines) {
  const std::string text = FormatManifest(SampleV2());
  // These two lines have to match the formatted text exactly, since the edits below search for
  // them or for parts of them.
  const std::string first = "#m " + DigestBase64(DigestOf("a")) + " 1000 644 @1700000000 0 LEDGER.DBF\n";
  const std::string second = "#m " + DigestBase64(DigestOf("b")) + " 99 600 +0 7 IDX\n";
  struct Edit {
    const char* what;
    std::string from, to;
    const char* why;
  };
  const std::string b64 = DigestBase64(DigestOf("a"));
  // Each edit breaks one rule of the line's single spelling. LEDGER.DBF has 10 bytes, so a shared
  // count of 11 asks for more than there is; %49 is the letter I, which needs no escape. Refusing
  // such variants means one manifest has one text.
  const std::vector<Edit> edits = {
      {"a relative time on the first member", "@1700000000 0 LEDGER", "+1700000000 0 LEDGER", "malformed"},
      {"a shared part on the first member", "@1700000000 0 LEDGER.DBF", "@1700000000 2 LEDGER.DBF", "malformed"},
      {"more shared than the name before has", "+0 7 IDX", "+0 11 IDX", "malformed"},
      {"a space in a name", " 7 IDX", " 7 I X", "malformed"},
      {"an escape that is not needed", " 7 IDX", " 7 %49DX", "malformed"},
      {"a lower-case escape", "0 LEDGER.DBF", "0 LEDGER%2eDBF", "malformed"},
      {"a cut escape", " 7 IDX", " 7 IDX%4", "malformed"},
      {"a short digest", b64, b64.substr(1), "malformed"},
      {"a digest with padding", b64 + " ", b64 + "= ", "malformed"},
      {"a mode beyond 07777", "1000 644 ", "1000 17777 ", "malformed"},
      {"a mode with a leading zero", "1000 644 ", "1000 0644 ", "malformed"},
      {"a time with a sign and a minus", "+0 7", "+-0 7", "malformed"},
      {"a time beyond the recorded range", "@1700000000", "@" + std::to_string(kMaxRecordedTime + 1), "malformed"},
      {"two spaces between fields", "99 600", "99  600", "malformed"},
      {"format 1's member line", first, "# member " + DigestHex(DigestOf("a")) + " 1000 4c", "malformed"},
      {"a bundle's stream line with a digest", "# stream 1442000\n",
       "# stream 1442000 " + DigestHex(DigestOf("s")) + "\n", "malformed"},
      {"a line that is no member's", second, "#mx\n", "unknown"},
  };
  for (const Edit& e : edits) {
    // Replace changes nothing when its pattern is absent, so this tells a table entry that no
    // longer fits the sample from a parser that accepts too much.
    ASSERT_NE(text.find(e.from), std::string::npos) << e.what;
    Manifest back;
    std::string why;
    EXPECT_FALSE(ParseManifest(Resealed(Replace(text, e.from, e.to)), &back, &why)) << e.what;
    EXPECT_NE(why.find(e.why), std::string::npos) << e.what << ": " << why;
  }
  // The rule for a single file is the reverse of the bundle's: here the stream line without a
  // digest is the one refused.
  Manifest single = SampleV2();
  single.bundle = false;
  single.members.clear();
  const std::string one = FormatManifest(single);
  const size_t at = one.find("# stream ");
  Manifest back;
  std::string why;
  EXPECT_FALSE(ParseManifest(Resealed(one.substr(0, at) + "# stream 1442000\n" + one.substr(one.find('\n', at) + 1)),
                             &back, &why));
  EXPECT_NE(why.find("without its digest"), std::string::npos) << why;
}

// What backup hands over of its files, by kind of set: a folder's files as
// the members in their order, one file as the set's file (or, when its bytes
// read as a bundle, nowhere), held to the manifest's count, with the bits
// and times the format holds.
// A damaged manifest read line by line: a member line that cannot be read
// is unknown but for its size; in format 2 so are the lines after it that
// take their name's start or their time from it, up to the next line that
// stands alone, and nothing after that one is lost. Format 1's lines each
// stand alone.
TEST(ManifestFormat, ReadsTheMemberLinesOfADamagedManifestEachAsFarAsTheyHold) {
  Manifest whole = SampleBundle();
  whole.format = 2;
  whole.members.clear();
  // Seventy members make one full run, 0 to 63, and a short one, 64 to 69. Times rise by one
  // second, so within a run a time depends on every line before it back to the one that stands
  // alone.
  for (int i = 0; i < 70; ++i) {
    whole.members.push_back({"LEDGER" + std::to_string(10 + i) + ".DBF", 100 + i, DigestOf(std::to_string(i)),
                             {0644u, int64_t{1700000000} + i}});
  }
  struct Case {
    const char* what;
    int format;
    // Counted from 0, as is the range of lost members below, which includes both its ends.
    size_t line;  // of the members
    std::string (*damage)(const std::string& line);
    size_t firstLost, lastLost;
    // Of the lost members: the damaged line still gives its digest, its
    // mode; the lost members' times still read (absolute, or relative to
    // one that does). Every later line of format 2 gives its digest, its
    // mode and the end of its name.
    bool ownDigest, ownMode, times;
  };
  // Puts a space in place of the dot of ".DBF", fourth from the end. The name field is spoiled
  // while the fields before it stay intact.
  auto space = [](const std::string& l) { return l.substr(0, l.size() - 4) + " " + l.substr(l.size() - 3); };
  // Position 3 is where the digest starts, after "#m ". The first search finds the space after the
  // digest and the second the one after the size, so mode, time and name are cut off.
  auto cut = [](const std::string& l) { return l.substr(0, l.find(' ', l.find(' ', 3) + 1)); };
  // Cuts at the last space. In format 2 the mode, time and shared count remain; in format 1 only
  // the digest and size do.
  auto noName = [](const std::string& l) { return l.substr(0, l.rfind(' ')); };
  // An exclamation mark is not in the base64 alphabet, so the digest field cannot be decoded
  // though its length is unchanged.
  auto digest = [](const std::string& l) { return l.substr(0, 3) + "!" + l.substr(4); };
  const std::vector<Case> cases = {
      {"a space in a name mid-run", 2, 20, space, 20, 63, true, true, true},
      {"a line cut after its size", 2, 30, cut, 30, 63, true, false, false},
      {"a digest that is no base64", 2, 5, digest, 5, 63, false, false, false},
      {"the line that stands alone", 2, 64, space, 64, 69, true, true, true},
      {"the last line of a run, cut before its name", 2, 63, noName, 63, 63, true, true, true},
      {"format 1: a line cut before its name", 1, 20, noName, 20, 20, false, false, false},
  };
  for (const Case& c : cases) {
    Manifest m = whole;
    m.format = c.format;
    if (c.format == 1) {
      // Format 1 cannot record these, so they are cleared for the comparison with what is read
      // back.
      for (ManifestMember& member : m.members) member.kept = {};
    }
    const std::string text = FormatManifest(m);
    std::vector<size_t> starts;
    // The newline at the front of the pattern ties it to the start of a line, and at + 1 then
    // steps over it to the line itself.
    for (size_t at = text.find(c.format == 1 ? "\n# member " : "\n#m "); at != std::string::npos;
         at = text.find(c.format == 1 ? "\n# member " : "\n#m ", at + 1)) {
      starts.push_back(at + 1);
    }
    ASSERT_EQ(starts.size(), m.members.size()) << c.what;
    const size_t begin = starts[c.line];
    const size_t end = text.find('\n', begin);
    // The closing line is left as it was. ParseManifest must refuse this text, while
    // ParseManifestLines must accept the very same text and mark the result as damaged.
    const std::string damaged = text.substr(0, begin) + c.damage(text.substr(begin, end - begin)) + text.substr(end);
    Manifest back;
    std::string why;
    EXPECT_FALSE(ParseManifest(damaged, &back, &why)) << c.what;
    ASSERT_TRUE(ParseManifestLines(damaged, &back, &why)) << c.what << ": " << why;
    EXPECT_TRUE(back.Damaged()) << c.what;
    EXPECT_NE(back.damage.find("a malformed member line"), std::string::npos) << c.what << ": " << back.damage;
    // A damaged line still takes its place in the list, so members after it keep their index.
    ASSERT_EQ(back.members.size(), m.members.size()) << c.what;
    for (const ManifestVolume& v : back.volumes) EXPECT_TRUE(v.known) << c.what;
    for (size_t i = 0; i < m.members.size(); ++i) {
      const ManifestMember& got = back.members[i];
      if (i >= c.firstLost && i <= c.lastLost) {
        EXPECT_FALSE(got.known) << c.what << ": member " << i;
        EXPECT_TRUE(got.name.empty()) << c.what << ": member " << i;
        EXPECT_EQ(got.size, m.members[i].size) << c.what << ": member " << i << ", its size field still reads";
        const bool own = i == c.line;
        // Members after the damaged line have sound lines of their own and are partly known in any
        // case; the damaged one is so only if its digest reads. Format 1 has no such middle state:
        // a line there is known or not.
        const bool partly = c.format == 2 && (!own || c.ownDigest);
        EXPECT_EQ(got.partly, partly) << c.what << ": member " << i;
        if (partly) {
          EXPECT_EQ(got.digest, m.members[i].digest) << c.what << ": member " << i;
        }
        const bool mode = partly && (!own || c.ownMode);
        EXPECT_EQ(got.kept.mode, mode ? m.members[i].kept.mode : std::nullopt) << c.what << ": member " << i;
        EXPECT_EQ(got.kept.mtime, partly && c.times ? m.members[i].kept.mtime : std::nullopt)
            << c.what << ": member " << i;
        // A partly known member accepts its true name, as far as the line tells it; one that is
        // wholly unknown accepts no name, not even the right one.
        EXPECT_EQ(got.NameFits(m.members[i].name), partly) << c.what << ": member " << i;
        // A later line still tells how its name ends, and how long it is.
        if (partly && !own) {
          // Take member 21 after damage at 20: its line says 7 shared bytes and then "1.DBF", so
          // the name has 12 bytes and a known ending. A longer name or another last byte is
          // refused, but a different first byte passes, since it lies in the lost part.
          EXPECT_FALSE(got.NameFits(m.members[i].name + "X")) << c.what << ": member " << i;
          const std::string& name = m.members[i].name;
          EXPECT_FALSE(got.NameFits(name.substr(0, name.size() - 1) + "X")) << c.what << ": member " << i;
          EXPECT_TRUE(got.NameFits("X" + name.substr(1))) << c.what << ": member " << i << ", the start is not told";
        }
      } else {
        EXPECT_TRUE(got.known) << c.what << ": member " << i;
        EXPECT_EQ(got.name, m.members[i].name) << c.what << ": member " << i;
        EXPECT_EQ(got.digest, m.members[i].digest) << c.what << ": member " << i;
        EXPECT_TRUE(got.kept == m.members[i].kept) << c.what << ": member " << i;
      }
    }
  }
}

TEST(ManifestFormat, RecordsTheModesAndTimesOfTheFilesStored) {
  const FileAttributes a{0100644u, int64_t{1700000000}};  // as stat gives it: the file type above the bits
  // The time is one past the largest the format holds, while the mode has a bit above the usual
  // nine that must be kept.
  const FileAttributes b{04755u, kMaxRecordedTime + 1};
  struct Case {
    const char* what;
    bool bundle;          // how the manifest reads the stream
    size_t members;
    std::vector<FileAttributes> files;
    bool folder;
    bool recorded;
    std::vector<FileAttributes> members_after;  // or the single file's, alone
  };
  // Of 0100644 only the bits within 07777 are kept, which gives 0644. A time out of range is left
  // unknown, not cut to the limit, and the mode beside it is still recorded.
  const FileAttributes aKept{0644u, int64_t{1700000000}};
  const FileAttributes bKept{04755u, std::nullopt};
  // Files are matched to members by position, so when the counts differ nothing is recorded, lest
  // a mode land on the wrong member. The result tells whether what was handed over fits the set:
  // one file whose bytes read as a bundle gives true though no attribute is stored.
  const std::vector<Case> cases = {
      {"a folder's files", true, 2, {a, b}, true, true, {aKept, bKept}},
      {"a folder, one file fewer than members", true, 2, {a}, true, false, {{}, {}}},
      {"a folder, one file more", true, 1, {a, b}, true, false, {{}}},
      {"one file", false, 0, {a}, false, true, {aKept}},
      {"one file whose bytes read as a bundle", true, 3, {a}, false, true, {{}, {}, {}}},
      {"one file, but two handed over", false, 0, {a, b}, false, false, {{}}},
  };
  for (const Case& c : cases) {
    Manifest m = SampleV2();
    m.bundle = c.bundle;
    m.members.resize(c.members);
    // Clears what SampleV2 brought along, so that whatever is found afterwards was put there by
    // RecordAttributes.
    for (ManifestMember& member : m.members) member.kept = {};
    EXPECT_EQ(RecordAttributes(c.files, c.folder, &m), c.recorded) << c.what;
    if (c.bundle) {
      ASSERT_EQ(m.members.size(), c.members_after.size()) << c.what;
      for (size_t i = 0; i < m.members.size(); ++i) EXPECT_TRUE(m.members[i].kept == c.members_after[i]) << c.what << " " << i;
      EXPECT_TRUE(m.file == FileAttributes{}) << c.what;
    } else {
      EXPECT_TRUE(m.file == c.members_after.front()) << c.what;
    }
    // Whatever was recorded must make a readable manifest. A time beyond the limit, had it been
    // passed on, would be refused here as malformed.
    Manifest back;
    std::string why;
    EXPECT_TRUE(ParseManifest(FormatManifest(m), &back, &why)) << c.what << ": " << why;
  }
}

TEST(ManifestFormat, Base64DigestsAreExact) {
  const Digest d = DigestOf("x");
  Digest back{};
  ASSERT_TRUE(DigestFromBase64(DigestBase64(d), &back));
  EXPECT_EQ(back, d);
  std::string text = DigestBase64(d);
  // The last character holds two bits beyond the digest: they must be zero.
  const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t last = std::string(kAlphabet).find(text.back());
  // 43 characters hold 258 bits, two more than the digest. Flipping the lowest bit of the last
  // character changes only a spare one, so a lax decoder would return the same digest; it is
  // refused so that a digest has one spelling.
  text.back() = kAlphabet[last ^ 1];
  EXPECT_FALSE(DigestFromBase64(text, &back));
  // The first text has the right length but a character outside the alphabet, the second only
  // sound characters but 44 of them.
  EXPECT_FALSE(DigestFromBase64(" " + DigestBase64(d).substr(1), &back));
  EXPECT_FALSE(DigestFromBase64(DigestBase64(d) + "A", &back));
}

TEST(ManifestFormat, NamesTheManifestAfterTheBase) {
  EXPECT_EQ(ManifestPathFor("/mnt/floppy/LEDGER"), "/mnt/floppy/LEDGER.SHA256");
  // The name is what follows the last slash, or the whole path when it has none.
  EXPECT_EQ(FileNameOf("/mnt/floppy/LEDGER.001"), "LEDGER.001");
  EXPECT_EQ(FileNameOf("LEDGER.VXC"), "LEDGER.VXC");
}

class ManifestFileTest : public ::testing::Test {
 protected:
  // Has to be declared before path, whose initializer already uses it.
  ArchiveSandbox sandbox;
  std::string path = sandbox.Path("SET.SHA256");
};

TEST_F(ManifestFileTest, ReplacesAnOldManifestWholeAndLeavesNoTemporary) {
  Manifest first = SampleBundle();
  std::string why;
  ASSERT_TRUE(WriteManifestFile(path, first, &why)) << why;
  Manifest second = first;
  // The second manifest is shorter than the first, so any remainder of the old text would show up
  // in the comparison.
  second.volumes.pop_back();
  second.stream = DigestOf("other");
  // A temporary of the name earlier versions used, left by an interrupted
  // run, is removed, not an obstacle.
  WriteBytes(path + ".tmp", "half a manifest");
  ASSERT_TRUE(WriteManifestFile(path, second, &why)) << why;
  EXPECT_EQ(ReadBytes(path), FormatManifest(second));
  // The entry tmp belongs to the sandbox itself; it is there in the failed-write test below too,
  // where nothing is written.
  EXPECT_EQ(ListNames(sandbox.Path()), (std::vector<std::string>{"SET.SHA256", "tmp"}));

  Manifest back;
  ASSERT_EQ(ReadManifestFile(path, &back, &why), ManifestFile::kFound) << why;
  ExpectSame(second, back);
}

TEST_F(ManifestFileTest, AManifestOfManyMembersIsWrittenWholeWithItsClosingDigest) {
  // Large enough to be written in several pieces.
  Manifest many = SampleBundle();
  many.format = kManifestFormat;
  many.stream = Digest{};  // a bundle's manifest of this format lists none
  many.members.clear();
  // Reaching 3 * 64 * 1024 = 196608 bytes takes about 50 bytes a member with 4000 of them, and the
  // base64 digest alone gives 43.
  for (int i = 0; i < 4000; ++i) {
    const std::string name = "LEDG" + std::to_string(100000 + i) + (i % 3 ? ".DAT" : ".TXT");
    many.members.push_back({name, i * 7, DigestOf(name), {0644u + static_cast<unsigned>(i % 2), 1700000000 + i}});
  }
  std::string why;
  ASSERT_TRUE(WriteManifestFile(path, many, &why)) << why;
  // A file that cannot be read becomes an empty text, which the size check below turns into a
  // failure before anything is searched in it.
  const std::string text = ReadBytes(path).value_or("");
  ASSERT_GT(text.size(), 3u * 64 * 1024);
  EXPECT_EQ(text, FormatManifest(many));
  // The closing line is the digest of every byte before it.
  const size_t last = text.rfind("# manifest ");
  ASSERT_NE(last, std::string::npos);
  // Worked out from the bytes on disk, not through FormatManifest, so an error common to both ways
  // of writing would still be found.
  EXPECT_EQ(text.substr(last), "# manifest " + DigestHex(DigestOf(text.substr(0, last))) + "\n");

  Manifest back;
  ASSERT_EQ(ReadManifestFile(path, &back, &why), ManifestFile::kFound) << why;
  ExpectSame(many, back);
}

TEST_F(ManifestFileTest, TellsAMissingManifestFromADamagedOne) {
  Manifest back;
  std::string why;
  EXPECT_EQ(ReadManifestFile(path, &back, &why), ManifestFile::kMissing);
  // Damaged, its lines are still read one by one.
  WriteBytes(path, FormatManifest(SampleBundle()).substr(10));
  // Dropping 10 characters spoils the first volume's checksum line and the closing checksum, but
  // the line naming the format is still there, so the rest can be used.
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
  // The reason must name the path asked for, so that the user can tell which manifest was not
  // written.
  EXPECT_NE(why.find("no-such-dir/SET.SHA256"), std::string::npos) << why;
  // The missing folder is not created on the way either: the sandbox holds just its own entry.
  EXPECT_EQ(ListNames(sandbox.Path()), (std::vector<std::string>{"tmp"}));
}

}  // namespace
}  // namespace vamor::test
