// par2cmdline and this library, both ways: par2 verify accepts and par2
// repair repairs from the files written here; the files par2 create writes
// repair a damaged set here.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "recovery/protect.h"
#include "recovery/repair.h"
#include "tests/recovery/support_recovery.h"

namespace vamor::recovery {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// In slices of 512 bytes these take 40, 40, 14 and 1 slices, 95 in all, since a file's last slice
// is padded. The tests below use 95, and the 29 recovery slices that follow from it, as literals,
// so a changed size here changes them too. The names go unquoted into shell commands and must hold
// no spaces.
const std::vector<std::pair<std::string, size_t>> kFiles = {
    {"LEDGER.VXC", 20000}, {"LEDGER.001", 20000}, {"LEDGER.002", 7001}, {"LEDGER.SHA256", 420}};

// The seed starts at 11 on every call, so two folders filled by this function hold the same bytes.
// The returned map is the reference that the repaired files are compared with.
std::map<std::string, Bytes> WriteFiles(const testing::ScratchFolder& dir) {
  std::map<std::string, Bytes> originals;
  uint32_t seed = 11;
  for (const auto& [name, size] : kFiles) {
    originals[name] = testing::PatternBytes(size, seed++);
    testing::WriteBytes(dir / name, originals[name]);
  }
  return originals;
}

// Reads the whole file into memory, lets the callback alter it in place and writes it back under
// the same name.
void Edit(const fs::path& path, const std::function<void(Bytes&)>& change) {
  Bytes b = testing::ReadBytes(path);
  change(b);
  testing::WriteBytes(path, b);
}

// apply gets the folder of a protected set and damages the files in it; what names the case in a
// failure's trace.
struct Damage {
  const char* what;
  std::function<void(const fs::path&)> apply;
};

// All within the reach of 30% recovery in slices of 512 (at most 29 of the
// 95 slices lost).
const std::vector<Damage>& Damages() {
  // Slices lost at 512 bytes: the flipped byte 9000 costs slice 17 (8704 to 9215), each zeroed
  // sector one, the truncation to 3000 bytes nine (five of 14 stay whole), the deleted and the
  // foreign file 14 each. The swap loses none, as all the data is still there under other names.
  // The lambdas capture nothing, so one list serves any folder.
  static const std::vector<Damage> damages = {
      {"a flipped byte", [](const fs::path& d) { Edit(d / "LEDGER.001", [](Bytes& b) { b[9000] ^= 4; }); }},
      {"a zeroed sector at the start of the first file",
       [](const fs::path& d) { Edit(d / "LEDGER.VXC", [](Bytes& b) { std::fill(b.begin(), b.begin() + 512, 0); }); }},
      {"a zeroed sector in the middle of the first file",
       [](const fs::path& d) {
         // 10240 is 20 * 512, so exactly slice 20 is hit and its neighbours stay whole.
         Edit(d / "LEDGER.VXC", [](Bytes& b) { std::fill(b.begin() + 10240, b.begin() + 10752, 0); });
       }},
      {"the last file truncated", [](const fs::path& d) { fs::resize_file(d / "LEDGER.002", 3000); }},
      {"a file deleted", [](const fs::path& d) { fs::remove(d / "LEDGER.002"); }},
      {"two files swapped",
       [](const fs::path& d) {
         // A third name is needed, as renaming straight onto LEDGER.001 would replace it and lose
         // its data.
         fs::rename(d / "LEDGER.VXC", d / "swap");
         fs::rename(d / "LEDGER.001", d / "LEDGER.VXC");
         fs::rename(d / "swap", d / "LEDGER.001");
       }},
      {"a file of another set in the place of one",
       [](const fs::path& d) { testing::WriteBytes(d / "LEDGER.002", testing::PatternBytes(7001, 500)); }},
  };
  return damages;
}

// Protects the files of WriteFiles, which must have run on the same folder. 30% of 95 slices is
// 28.5, made 29. A recovery slice's packet takes 580 bytes, so at most ten fit in 6000 and the 29
// need three recovery files or more beside the index.
ProtectReport ProtectHere(const testing::ScratchFolder& dir) {
  const GfTables tables;
  const std::unique_ptr<GfField> field = MakeBestGfField(tables);
  std::vector<InputFile> inputs;
  for (const auto& [name, size] : kFiles) inputs.push_back({name, dir / name});
  ProtectOptions options;
  options.sliceSize = 512;
  options.recoveryPercent = 30;
  options.maxRecoveryFileSize = 6000;
  options.threads = 2;
  return Protect(inputs, dir / "LEDGER.par2", options, *field, tables);
}

// The && keeps the command from running in another folder if cd fails. The path stands in single
// quotes, so it may hold spaces but no single quote.
std::string InDir(const testing::ScratchFolder& dir, const std::string& command) {
  return "cd '" + dir.path().string() + "' && " + command;
}

TEST(Par2cmdline, VerifiesWhatIsWrittenHere) {
  testing::ScratchFolder dir("interop-verify");
  WriteFiles(dir);
  const ProtectReport report = ProtectHere(dir);
  ASSERT_TRUE(report.ok) << report.error;
  ASSERT_GT(report.written.size(), 2u);
  std::string output;
  EXPECT_EQ(testing::RunShell(InDir(dir, "par2 verify -t1 LEDGER.par2"), &output), 0) << output;
  EXPECT_NE(output.find("All files are correct"), std::string::npos) << output;
  EXPECT_NE(output.find("The block size used was 512 bytes."), std::string::npos) << output;
  EXPECT_NE(output.find("There are a total of 95 data blocks."), std::string::npos) << output;
  // Each recovery file is enough on its own.
  const std::string one = report.written[1].filename().string();
  EXPECT_EQ(testing::RunShell(InDir(dir, "par2 verify -t1 '" + one + "'"), &output), 0) << output;

  // Beyond reach: par2 says so and exits 2.
  fs::remove(dir / "LEDGER.VXC");
  // With this one 80 of the 95 slices are gone, against 29 recovery slices.
  fs::remove(dir / "LEDGER.001");
  EXPECT_EQ(testing::RunShell(InDir(dir, "par2 verify -t1 LEDGER.par2"), &output), 2) << output;
}

// The format makes the packets that describe the files a function of the
// files alone: par2 create on the same files with the same slice gives the
// same file IDs, in the same order, so the same recovery set ID, and the
// same recovery slices.
TEST(Par2cmdline, DescribesTheSameFilesWithTheSamePackets) {
  // Each side gets its own folder, as both write a LEDGER.par2.
  testing::ScratchFolder ours("interop-same-ours");
  testing::ScratchFolder theirs("interop-same-theirs");
  WriteFiles(ours);
  WriteFiles(theirs);
  const ProtectReport report = ProtectHere(ours);
  ASSERT_TRUE(report.ok) << report.error;
  std::string names;
  for (const auto& f : kFiles) names += " " + f.first;
  std::string output;
  // -c29 asks for the count that 30% gives in ProtectHere. -n1 puts them all in one file where
  // ours are split over several, which must not change the slices themselves.
  ASSERT_EQ(testing::RunShell(InDir(theirs, "par2 create -q -t1 -s512 -c29 -n1 LEDGER.par2" + names), &output), 0)
      << output;
  const RecoverySet a = ReadRecoverySet(report.written);
  const RecoverySet b = ReadRecoverySet(testing::Par2FilesOf(theirs / "LEDGER.par2"));
  ASSERT_TRUE(a.Usable());
  ASSERT_TRUE(b.Usable());
  EXPECT_EQ(a.setId, b.setId);
  // Asserted, not expected: the loop indexes both lists with one counter and would run past the
  // shorter.
  ASSERT_EQ(a.files.size(), b.files.size());
  for (size_t i = 0; i < a.files.size(); ++i) {
    EXPECT_EQ(a.files[i].id, b.files[i].id) << a.files[i].name << " / " << b.files[i].name;
    EXPECT_EQ(a.files[i].name, b.files[i].name);
    EXPECT_EQ(a.files[i].md5First16k, b.files[i].md5First16k);
    ASSERT_EQ(a.files[i].slices.size(), b.files[i].slices.size());
    for (size_t k = 0; k < a.files[i].slices.size(); ++k) {
      EXPECT_EQ(a.files[i].slices[k].md5, b.files[i].slices[k].md5);
      EXPECT_EQ(a.files[i].slices[k].crc, b.files[i].slices[k].crc) << a.files[i].name << " slice " << k;
    }
  }
  ASSERT_EQ(a.recovery.size(), 29u);
  ASSERT_EQ(b.recovery.size(), 29u);
  for (size_t r = 0; r < 29; ++r) {
    EXPECT_EQ(a.recovery[r].exponent, b.recovery[r].exponent);
    EXPECT_TRUE(a.recovery[r].data == b.recovery[r].data) << "recovery slice of exponent " << a.recovery[r].exponent;
  }
}

// A slice larger than the piece the encoder works in: par2 create's
// recovery slices again, word for word.
TEST(Par2cmdline, TheSameRecoverySlicesInSlicesOfManyPieces) {
  testing::ScratchFolder ours("interop-large-ours");
  testing::ScratchFolder theirs("interop-large-theirs");
  WriteFiles(ours);
  WriteFiles(theirs);
  const GfTables tables;
  const std::unique_ptr<GfField> field = MakeBestGfField(tables);
  std::vector<InputFile> inputs;
  for (const auto& [name, size] : kFiles) inputs.push_back({name, ours / name});
  ProtectOptions options;
  options.sliceSize = 40960;  // a piece of 32 KiB and a quarter of one
  // Each file is shorter than 40960 bytes and so makes one slice: four input slices, and 100%
  // gives the four recovery slices that -c4 asks of par2.
  options.recoveryPercent = 100;
  options.threads = 2;
  const ProtectReport report = Protect(inputs, ours / "LEDGER.par2", options, *field, tables);
  ASSERT_TRUE(report.ok) << report.error;
  std::string names;
  for (const auto& f : kFiles) names += " " + f.first;
  std::string output;
  ASSERT_EQ(testing::RunShell(InDir(theirs, "par2 create -q -t1 -s40960 -c4 -n1 LEDGER.par2" + names), &output), 0)
      << output;
  const RecoverySet a = ReadRecoverySet(report.written);
  const RecoverySet b = ReadRecoverySet(testing::Par2FilesOf(theirs / "LEDGER.par2"));
  ASSERT_TRUE(a.Usable());
  ASSERT_TRUE(b.Usable());
  EXPECT_EQ(a.setId, b.setId);
  ASSERT_EQ(a.recovery.size(), 4u);
  ASSERT_EQ(b.recovery.size(), 4u);
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(a.recovery[r].exponent, b.recovery[r].exponent);
    EXPECT_TRUE(a.recovery[r].data == b.recovery[r].data) << "recovery slice of exponent " << a.recovery[r].exponent;
  }
}

// The folder is made anew for each damage, so no case starts from the repaired files of the one
// before.
TEST(Par2cmdline, RepairsDamageFromTheRecoveryWrittenHere) {
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.what);
    testing::ScratchFolder dir("interop-par2-repair");
    const auto originals = WriteFiles(dir);
    const ProtectReport report = ProtectHere(dir);
    ASSERT_TRUE(report.ok) << report.error;
    d.apply(dir.path());
    std::string output;
    // Exit code 1 means damaged but repairable. Checking it first shows that the damage was
    // noticed, so that the 0 from repair is not that of an untouched set.
    EXPECT_EQ(testing::RunShell(InDir(dir, "par2 verify -t1 LEDGER.par2"), &output), 1) << output;
    EXPECT_EQ(testing::RunShell(InDir(dir, "par2 repair -t1 LEDGER.par2"), &output), 0) << output;
    for (const auto& [name, bytes] : originals) EXPECT_EQ(testing::ReadBytes(dir / name), bytes) << name;
  }
}

// options is pasted unquoted into the command line, so one string can carry several switches.
struct Par2Create {
  const char* what;
  const char* options;
};

// Runs every damage against both ways of creating the set. The tables and the field are built
// once, outside the loops, and shared by all the runs.
TEST(Repair, RepairsDamageFromTheRecoveryPar2cmdlineWrote) {
  const Par2Create creates[] = {{"slices of 512 in several files", "-s512 -r30 -n3"},
                                {"par2's own slice size, one recovery file", "-r30 -n1"}};
  const GfTables tables;
  const std::unique_ptr<GfField> field = MakeBestGfField(tables);
  for (const Par2Create& c : creates) {
    for (const Damage& d : Damages()) {
      SCOPED_TRACE(std::string(c.what) + ": " + d.what);
      testing::ScratchFolder dir("interop-our-repair");
      const auto originals = WriteFiles(dir);
      std::string names;
      for (const auto& f : kFiles) names += " " + f.first;
      std::string output;
      ASSERT_EQ(testing::RunShell(InDir(dir, std::string("par2 create -q -t1 ") + c.options + " LEDGER.par2" + names),
                                  &output),
                0)
          << output;
      d.apply(dir.path());
      const RecoverySet set = ReadRecoverySet(testing::Par2FilesOf(dir / "LEDGER.par2"));
      ASSERT_TRUE(set.Usable());
      EXPECT_EQ(set.files.size(), kFiles.size());
      RepairOptions options;
      // Listed after the damage, so a swapped or foreign file is offered under the name it now has
      // and a deleted one is absent. The .par2 files are left out, being recovery data and not
      // input.
      for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() != ".par2") options.candidates.push_back(e.path());
      }
      const RepairPlan plan = Examine(set, dir.path(), options);
      ASSERT_TRUE(plan.Possible()) << plan.error << " lost " << plan.lostSlices << " of " << plan.recoverySlices;
      // Holds for the swap too, where no data is lost but two files are under the wrong names.
      EXPECT_TRUE(plan.Needed());
      // Takes the same set and folder that Examine made the plan from, with nothing changed in
      // between. The staging and kept folders lie inside the scratch folder and go with it.
      const RepairOutcome outcome =
          Repair(set, plan, dir.path(), dir / "staging", dir / "kept", {}, *field, tables, 2);
      ASSERT_TRUE(outcome.ok) << outcome.error;
      // Compares all four files by name, so those that were never damaged must also have come
      // through unchanged.
      for (const auto& [name, bytes] : originals) EXPECT_EQ(testing::ReadBytes(dir / name), bytes) << name;
    }
  }
}

}  // namespace
}  // namespace vamor::recovery
