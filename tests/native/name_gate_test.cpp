// The one gate of restore and extract: which names reach a target, under
// which rules, and what each refusal is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unpack/name_gate.h"

namespace vamor {
namespace {

BundleEntryInfo Entry(const std::string& name, const std::string& tail = "") {
  BundleEntryInfo e;
  e.name = name;
  e.field = tail.empty() ? name : name + std::string(1, '\0') + tail;
  return e;
}

// A conversion that refuses names holding '~' (standing for bytes that are
// not text of the encoding) and turns '#' into '/', as no conversion of a
// real name may.
bool TestDiskName(const std::string& stored, std::string* name) {
  if (stored.find('~') != std::string::npos) return false;
  *name = stored;
  for (char& c : *name) {
    if (c == '#') c = '/';
  }
  return true;
}

TEST(NameGate, ExtractAndRestoreRules) {
  struct Case {
    BundleEntryInfo entry;
    NameRefusal extract;  // no conversion, a NUL in the field refused
    NameRefusal restore;  // converted, the name taken up to the NUL
  };
  const Case cases[] = {
      {Entry("LEDGER.DAT"), NameRefusal::kNone, NameRefusal::kNone},
      {Entry("NOTE", "hidden"), NameRefusal::kNulByte, NameRefusal::kNone},
      {Entry(""), NameRefusal::kEmpty, NameRefusal::kEmpty},
      {Entry("."), NameRefusal::kDots, NameRefusal::kDots},
      {Entry(".."), NameRefusal::kDots, NameRefusal::kDots},
      {Entry("a/b"), NameRefusal::kSeparator, NameRefusal::kSeparator},
      {Entry("a\\b"), NameRefusal::kSeparator, NameRefusal::kSeparator},
      {Entry("C:x"), NameRefusal::kSeparator, NameRefusal::kSeparator},
      {Entry("odd~"), NameRefusal::kNone, NameRefusal::kNotConvertible},
      {Entry("slash#"), NameRefusal::kNone, NameRefusal::kSeparator},
  };
  for (const Case& c : cases) {
    NameGate extract;
    NameRules restoreRules;
    restoreRules.diskNameOf = TestDiskName;
    restoreRules.refuseNulInField = false;
    NameGate restore(restoreRules);
    std::string name;
    EXPECT_EQ(extract.Judge(c.entry, &name), c.extract) << c.entry.name;
    EXPECT_EQ(restore.Judge(c.entry, &name), c.restore) << c.entry.name;
  }
}

TEST(NameGate, OutcomesAndTheNamesTaken) {
  struct Case {
    std::string name;
    std::string tail;
    EntryOutcome outcome;
    std::string why;
  };
  const Case cases[] = {
      {"A.DAT", "", EntryOutcome::kWritten, ""},
      {"A.DAT", "", EntryOutcome::kRefused, "an earlier entry of the bundle has the same name"},
      {"B", "x", EntryOutcome::kUnsafeName, "the name holds a NUL byte"},
      {"..", "", EntryOutcome::kUnsafeName, "the name is '..'"},
      {"C.DAT", "", EntryOutcome::kWritten, ""},
  };
  NameGate gate;
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(gate.Admit(Entry(c.name, c.tail), &why), c.outcome) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  EXPECT_EQ(gate.names(), (std::vector<std::string>{"A.DAT", "C.DAT"}));
  ASSERT_EQ(gate.refused().size(), 3u);
  EXPECT_EQ(gate.refused()[0].refusal, NameRefusal::kDuplicate);
}

TEST(NameGate, AfterARefusalARestoreAdmitsNothingMoreButKeepsJudging) {
  NameRules rules;
  rules.stopAtRefusal = true;
  NameGate gate(rules);
  std::string why;
  EXPECT_EQ(gate.Admit(Entry("A"), &why), EntryOutcome::kWritten);
  EXPECT_EQ(gate.Admit(Entry("a/b"), &why), EntryOutcome::kUnsafeName);
  EXPECT_EQ(gate.Admit(Entry("C"), &why), EntryOutcome::kUnsafeName);
  EXPECT_EQ(gate.Admit(Entry("A"), &why), EntryOutcome::kRefused);
  // Every name is still judged, so that every problem can be named at once.
  EXPECT_EQ(gate.names(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(gate.refused().size(), 2u);
}

TEST(NameGate, DuplicatesAreTheNamesOnDisk) {
  NameRules rules;
  rules.diskNameOf = [](const std::string& stored, std::string* name) {
    *name = stored == "OLD" ? "NEW" : stored;
    return true;
  };
  NameGate gate(rules);
  std::string name;
  EXPECT_EQ(gate.Judge(Entry("NEW"), &name), NameRefusal::kNone);
  EXPECT_EQ(gate.Judge(Entry("OLD"), &name), NameRefusal::kDuplicate);
  EXPECT_EQ(name, "NEW");
}

}  // namespace
}  // namespace vamor
