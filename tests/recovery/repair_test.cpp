// The repair on one table of damages: what Examine finds, whether the
// repair is possible, the files byte for byte afterwards, and nothing
// changed where it is not possible.
#include "recovery/repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "recovery/protect.h"
#include "tests/recovery/support_recovery.h"

namespace vamor::recovery {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Four files in slices of 512: 10, 17, 6 and 1 slices; 11 recovery slices
// (30%) in files of at most 4 KiB.
const std::vector<std::pair<std::string, size_t>> kFiles = {
    {"SET.VXC", 5000}, {"SET.001", 8292}, {"SET.002", 3000}, {"SET.SHA256", 300}};

// The files as they were before any damage, keyed by name, and the paths Protect reported in the
// order it reported them; the damage that edits a recovery file picks it by its position there.
struct Protected {
  std::map<std::string, Bytes> originals;
  std::vector<fs::path> par2;
};

// Writes the four files and protects them. It returns a value, so it can use only EXPECT: a failed
// protection is recorded, but the caller still goes on with whatever was written.
Protected ProtectFixture(const testing::ScratchFolder& dir, const GfField& field, const GfTables& tables) {
  Protected p;
  std::vector<InputFile> inputs;
  uint32_t seed = 1;
  for (const auto& [name, size] : kFiles) {
    // A new seed for each file keeps their contents apart, so that a file found under another's
    // name cannot pass for the one that belongs there.
    p.originals[name] = testing::PatternBytes(size, seed++);
    testing::WriteBytes(dir / name, p.originals[name]);
    inputs.push_back({name, dir / name});
  }
  ProtectOptions options;
  options.sliceSize = 512;
  options.recoveryPercent = 30;
  options.maxRecoveryFileSize = 4096;
  options.threads = 3;
  const ProtectReport report = Protect(inputs, dir / "SET.par2", options, field, tables);
  EXPECT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.inputSlices, 34u);
  // 30% of 34 slices is 10.2, which is expected to round up. The table below relies on this 11 as
  // the limit of what can be repaired.
  EXPECT_EQ(report.recoverySlices, 11u);
  p.par2 = report.written;
  return p;
}

// Reads the whole file, lets the change work on it in memory and writes it back, so a change may
// also alter the length.
void Edit(const fs::path& path, const std::function<void(Bytes&)>& change) {
  Bytes b = testing::ReadBytes(path);
  change(b);
  testing::WriteBytes(path, b);
}

// The damaged files are listed too, under whatever names they have now; only the recovery files
// are left out. The order is that of the directory and not fixed.
std::vector<fs::path> CandidatesIn(const fs::path& folder) {
  std::vector<fs::path> all;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() != ".par2") all.push_back(e.path());
  }
  return all;
}

struct DamageCase {
  const char* what;
  std::function<void(const fs::path& dir, const Protected& p)> damage;
  // A file absent from the map is expected intact. Condition and loss are separate: with a byte
  // added at the end or two files swapped, files are not intact although no slice is lost.
  std::map<std::string, FileCondition> conditions;  // files not intact
  // Input slices with no good copy left, over the whole set. SET.002 cut from 3000 to 1000 bytes
  // keeps one whole slice of 512; its second has only 488 bytes left, so 5 of its 6 are lost.
  uint32_t lost;
  uint32_t recovery;  // recovery slices read
};

// Built on the first call and then shared by both tests. The entries keep no state between runs;
// what they need comes in as the folder and the fixture.
const std::vector<DamageCase>& Damages() {
  static const std::vector<DamageCase> cases = {
      {"nothing", [](const fs::path&, const Protected&) {}, {}, 0, 11},
      {"a flipped byte",
       [](const fs::path& d, const Protected&) { Edit(d / "SET.001", [](Bytes& b) { b[4097] ^= 0x10; }); },
       {{"SET.001", FileCondition::kDamaged}}, 1, 11},
      {"a zeroed sector in the middle of the first file",
       [](const fs::path& d, const Protected&) {
         // 2048 to 2559 is exactly slice 4, so its neighbours stay good.
         Edit(d / "SET.VXC", [](Bytes& b) { std::fill(b.begin() + 2048, b.begin() + 2560, 0); });
       },
       {{"SET.VXC", FileCondition::kDamaged}}, 1, 11},
      {"a zeroed sector at the start of the first file",
       [](const fs::path& d, const Protected&) {
         Edit(d / "SET.VXC", [](Bytes& b) { std::fill(b.begin(), b.begin() + 512, 0); });
       },
       {{"SET.VXC", FileCondition::kDamaged}}, 1, 11},
      {"512 zeroed bytes across two slices",
       [](const fs::path& d, const Protected&) {
         // Bytes 700 to 1211 touch slice 1 (512 to 1023) and slice 2 (1024 to 1535): as many bytes
         // as one slice holds, but two slices lost.
         Edit(d / "SET.VXC", [](Bytes& b) { std::fill(b.begin() + 700, b.begin() + 1212, 0); });
       },
       {{"SET.VXC", FileCondition::kDamaged}}, 2, 11},
      {"the last file truncated",
       [](const fs::path& d, const Protected&) { fs::resize_file(d / "SET.002", 1000); },
       {{"SET.002", FileCondition::kDamaged}}, 5, 11},
      {"a byte added at the end",
       [](const fs::path& d, const Protected&) { Edit(d / "SET.002", [](Bytes& b) { b.push_back(0); }); },
       {{"SET.002", FileCondition::kDamaged}}, 0, 11},
      {"a file deleted", [](const fs::path& d, const Protected&) { fs::remove(d / "SET.002"); },
       {{"SET.002", FileCondition::kMissing}}, 6, 11},
      {"two files swapped",
       [](const fs::path& d, const Protected&) {
         // The third name is needed because a rename onto an existing file replaces it, and one of
         // the two contents would be gone.
         fs::rename(d / "SET.VXC", d / "swap");
         fs::rename(d / "SET.002", d / "SET.VXC");
         fs::rename(d / "swap", d / "SET.002");
       },
       {{"SET.VXC", FileCondition::kMisnamed}, {"SET.002", FileCondition::kMisnamed}}, 0, 11},
      {"a file of another set in the place of one",
       [](const fs::path& d, const Protected&) { testing::WriteBytes(d / "SET.002", testing::PatternBytes(3000, 99)); },
       {{"SET.002", FileCondition::kDamaged}}, 6, 11},
      {"a damaged recovery file and a zeroed sector",
       [](const fs::path& d, const Protected& p) {
         // The flipped bit costs one recovery slice, so 10 are read instead of 11; at() throws if
         // the protection wrote fewer than two files.
         Edit(p.par2.at(1), [](Bytes& b) { b[200] ^= 1; });
         Edit(d / "SET.001", [](Bytes& b) { std::fill(b.begin() + 512, b.begin() + 1024, 0); });
       },
       {{"SET.001", FileCondition::kDamaged}}, 1, 10},
      {"the manifest and a sector of the first file",
       [](const fs::path& d, const Protected&) {
         // The manifest is shorter than one slice, so a change anywhere in its 300 bytes loses the
         // single slice it has.
         Edit(d / "SET.SHA256", [](Bytes& b) { b[3] ^= 0xFF; });
         // The last byte of the file, in slice 9, which holds only 392 bytes of data (4608 to
         // 4999).
         Edit(d / "SET.VXC", [](Bytes& b) { b[4999] ^= 0xFF; });
       },
       {{"SET.SHA256", FileCondition::kDamaged}, {"SET.VXC", FileCondition::kDamaged}}, 2, 11},
      {"damage beyond the recovery: a file of 17 slices deleted",
       [](const fs::path& d, const Protected&) { fs::remove(d / "SET.001"); },
       {{"SET.001", FileCondition::kMissing}}, 17, 11},
      {"damage beyond the recovery: 12 slices zeroed in two files",
       [](const fs::path& d, const Protected&) {
         // 3072 bytes are six slices, and the six of SET.002 make 12: one more than the recovery
         // holds, the closest case on the impossible side.
         Edit(d / "SET.VXC", [](Bytes& b) { std::fill(b.begin(), b.begin() + 3072, 0); });
         Edit(d / "SET.002", [](Bytes& b) { std::fill(b.begin(), b.end(), 0); });
       },
       {{"SET.VXC", FileCondition::kDamaged}, {"SET.002", FileCondition::kDamaged}}, 12, 11},
  };
  return cases;
}

// Each case starts from a newly protected folder, damages it, then reads the set, examines and
// repairs. The ASSERTs return from this function, so a fatal failure in one case also ends the
// cases after it.
void RunDamageTable(const GfField& field, const GfTables& tables) {
  for (const DamageCase& c : Damages()) {
    SCOPED_TRACE(std::string(c.what) + " (" + field.Name() + ")");
    testing::ScratchFolder dir("damage");
    const Protected p = ProtectFixture(dir, field, tables);
    c.damage(dir.path(), p);
    // Taken after the damage and before the repair, since a refused repair must leave the damaged
    // state, not the original one.
    const auto damaged = testing::Snapshot(dir.path());

    // Read only after the damage, so that a broken recovery file shows in the number of recovery
    // slices.
    const RecoverySet set = ReadRecoverySet(p.par2);
    ASSERT_TRUE(set.Usable());
    EXPECT_EQ(set.recovery.size(), c.recovery);
    RepairOptions options;
    options.threads = 2;
    // Everything beside the recovery files is offered, whatever its name; the swapped files are
    // expected to be recognised by content.
    options.candidates = CandidatesIn(dir.path());
    const RepairPlan plan = Examine(set, dir.path(), options);
    ASSERT_TRUE(plan.usable) << plan.error;
    for (const FileFinding& f : plan.files) {
      const auto want = c.conditions.count(f.name) ? c.conditions.at(f.name) : FileCondition::kIntact;
      EXPECT_EQ(static_cast<int>(f.condition), static_cast<int>(want)) << f.name;
    }
    EXPECT_EQ(plan.lostSlices, c.lost);
    // Needed follows the conditions and not the lost slices: the swapped files lose nothing and
    // still have to be put right.
    EXPECT_EQ(plan.Needed(), !c.conditions.empty());
    // One recovery slice makes up for one lost slice, so equal numbers would still be enough.
    const bool possible = c.lost <= c.recovery;
    EXPECT_EQ(plan.Possible(), possible);

    // Called for the impossible cases as well, to see that Repair itself refuses them. The empty
    // argument means that the caller has no check of its own here.
    const RepairOutcome outcome =
        Repair(set, plan, dir.path(), dir / "SET.repair", dir / "SET.damaged", {}, field, tables, 2);
    EXPECT_FALSE(fs::exists(dir / "SET.repair")) << "staging is removed";
    if (possible) {
      ASSERT_TRUE(outcome.ok) << outcome.error;
      EXPECT_EQ(outcome.repaired.size(), c.conditions.size());
      // Compares all four files, so a repair that spoiled an intact one would show as well.
      for (const auto& [name, bytes] : p.originals) {
        EXPECT_EQ(testing::ReadBytes(dir / name), bytes) << name << " byte for byte";
      }
      // What was replaced is kept aside, not lost.
      for (const auto& [name, condition] : c.conditions) {
        // A missing file had nothing in its place that could be set aside.
        if (condition != FileCondition::kMissing) {
          EXPECT_TRUE(fs::exists(dir / "SET.damaged" / name)) << name;
        }
      }
    } else {
      EXPECT_FALSE(outcome.ok);
      // The message must name the shortfall: 17 lost against 11 gives "6 slices short", 12 against
      // 11 gives "1 slices short".
      EXPECT_NE(outcome.error.find(std::to_string(c.lost - c.recovery) + " slices short"), std::string::npos)
          << outcome.error;
      EXPECT_EQ(testing::Snapshot(dir.path()), damaged) << "nothing changed";
      // Snapshot looks only at regular files directly in the folder, so a new subfolder would
      // escape it and is checked here.
      EXPECT_FALSE(fs::exists(dir / "SET.damaged"));
    }
  }
}

// The field may be unavailable; the pointer is then null and the reason is in why.
TEST(Repair, DamageTableWithGfComplete) {
  const GfTables tables;
  std::string why;
  const std::unique_ptr<GfField> field = MakeGfCompleteField(&why);
  ASSERT_TRUE(field) << why;
  RunDamageTable(*field, tables);
}

// The same damages with the other multiplication: both fields must meet the same expectations,
// down to the bytes of the rebuilt files.
TEST(Repair, DamageTableWithTheTableMultiply) {
  const GfTables tables;
  const TableGfField field(tables);
  RunDamageTable(field, tables);
}

// A rebuilt file that the caller's own check refuses, or one whose bytes
// the recovery set describes wrongly: nothing moves, staging goes.
TEST(Repair, ARebuiltFileRefusedLeavesEveryFileWhereItWas) {
  const GfTables tables;
  const TableGfField field(tables);
  struct Case {
    const char* what;
    bool refuse;        // the caller's check says no
    bool wrongMd5;      // the set's MD5 of the file is not that of its slices
  };
  const Case cases[] = {{"refused by the caller", true, false}, {"MD5 of the set not that of the slices", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchFolder dir("refused");
    const Protected p = ProtectFixture(dir, field, tables);
    // One slice lost here and six with the deleted file, 7 against 11: the repair is possible, so
    // a failure can come only from the refusal under test.
    Edit(dir / "SET.VXC", [](Bytes& b) { b[10] ^= 1; });
    fs::remove(dir / "SET.002");
    const auto damaged = testing::Snapshot(dir.path());
    RecoverySet set = ReadRecoverySet(p.par2);
    if (c.wrongMd5) {
      // Only the MD5 of each whole file is made wrong; the slice checksums stay, so Examine still
      // finds a possible plan and the contradiction shows only once a file is rebuilt.
      for (DescribedFile& f : set.files) f.md5[0] ^= 1;
    }
    RepairOptions options;
    options.candidates = CandidatesIn(dir.path());
    const RepairPlan plan = Examine(set, dir.path(), options);
    ASSERT_TRUE(plan.Possible());
    std::vector<std::string> asked;
    // Sees the rebuilt files while they are still in staging. It records which names it was asked
    // about and checks that their bytes are already right.
    const StagedCheck check = [&](const std::vector<StagedFile>& staged, std::string* why) {
      for (const StagedFile& f : staged) {
        asked.push_back(f.name);
        EXPECT_EQ(testing::ReadBytes(f.staged), p.originals.at(f.name));
      }
      *why = "refused";
      // With the wrong MD5 it would agree, so the failure in that case cannot come from here.
      return !c.refuse;
    };
    const RepairOutcome outcome =
        Repair(set, plan, dir.path(), dir / "SET.repair", dir / "SET.damaged", check, field, tables, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.repaired.empty());
    EXPECT_EQ(testing::Snapshot(dir.path()), damaged);
    EXPECT_FALSE(fs::exists(dir / "SET.repair"));
    if (c.wrongMd5) {
      // The MD5 is compared before the caller is asked, so a file that fails it never reaches the
      // check.
      EXPECT_TRUE(asked.empty());
    } else {
      // Sorted because the order of staging is not part of what is tested. Only the two files that
      // needed repair are staged, not the intact ones.
      std::sort(asked.begin(), asked.end());
      EXPECT_EQ(asked, (std::vector<std::string>{"SET.002", "SET.VXC"}));
    }
  }
}

// A name from the set becomes a path in the folder, so separators of either kind, a drive prefix,
// dot names, control characters and the empty name are refused; a dot inside a name is fine.
TEST(Repair, NamesThatAreNoPlainFileNamesAreRefused) {
  struct Case {
    const char* name;
    bool safe;
  };
  const Case cases[] = {{"SET.001", true},  {"../SET.001", false}, {"/etc/passwd", false}, {"a/b", false},
                        {"..", false},      {".", false},          {"", false},            {"a\\b", false},
                        {"C:x", false},     {"a\nb", false},       {"LEDGER.SHA256", true}};
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.name), c.safe) << c.name;

  const GfTables tables;
  const TableGfField field(tables);
  testing::ScratchFolder dir("names");
  const Protected p = ProtectFixture(dir, field, tables);
  RecoverySet set = ReadRecoverySet(p.par2);
  // One bad name makes the whole plan unusable, although no file in the folder was damaged.
  set.files[2].name = "../SET.002";
  const RepairPlan plan = Examine(set, dir.path(), {});
  EXPECT_FALSE(plan.usable);
  EXPECT_FALSE(plan.Possible());
}

}  // namespace
}  // namespace vamor::recovery
