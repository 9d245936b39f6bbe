// Every way a backup or a restore fails, seen as the event the core tells:
// what was being done, the volume, the file, the system's error and the
// figures behind it; the same failure kept in the direction's state; and the
// box the DLL's binding shows for it (or none, where the DLL shows none).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/result_codes.h"
#include "dosconv/dos_to_win.h"
#include "msgbox/event_texts.h"
#include "tests/native/support_archive_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vamor {
namespace {

using test::ErrorBox;
using test::Notice;
using test::Shown;

// Records every failure told, and shows the events as the DLL's boxes of the
// scripted answerer.
class RecordingEvents final : public ArchiveEvents {
 public:
  // Only a reference is kept, so the boxes must outlive the recorder. Questions about disks and
  // overwriting pass straight through to them, and their answers come back unchanged.
  explicit RecordingEvents(ArchiveEvents& boxes) : m_boxes(boxes) {}
  PromptAnswer Disk(const DiskPrompt& prompt) override { return m_boxes.Disk(prompt); }
  bool Overwrite(ExistingFile which, const char* path) override { return m_boxes.Overwrite(which, path); }
  void Failed(const Failure& failure) override {
    // The failure is copied before it is passed on, so what a test counts does not depend on what
    // the boxes do with it.
    failures.push_back(failure);
    m_boxes.Failed(failure);
  }
  std::vector<Failure> failures;

 private:
  ArchiveEvents& m_boxes;
};

// The length is compared first because the subtraction is unsigned: for a text of 3 characters and
// an end of 7 it would wrap to a huge position, and compare would throw. An empty end matches any
// text, even an empty one, so callers that want some path must check for that themselves.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The system's error a case expects: a number, none, or any (the platforms
// differ in which they give).
constexpr int kAnyError = -1;

// Where a case runs: a folder of its own in the sandbox, and the scripted
// answerer.
struct Scene {
  std::string folder;
  // The same answerer that the call's context uses, so a case can queue its answers here before it
  // makes the call.
  test::ScriptedUi& ui;
  std::string Path(const std::string& name) const { return folder + platform::kPathSeparator + name; }
};

// One row of the table: how to provoke a failure and what must then be seen. The constructor takes
// what each row has to state; At, Figures and Box add the rest. What a row leaves out is still
// checked, against the defaults below: offset -1, record 0, both figures 0 and no box.
struct Case {
  using Run = std::function<int(Scene&, const ArchiveContext&)>;
  Case(const char* what_, Direction direction_, Run run_, int result_, FailureStage stage_, int volume_,
       std::string pathEnd_, int systemError_)
      : what(what_),
        direction(direction_),
        run(std::move(run_)),
        result(result_),
        stage(stage_),
        volume(volume_),
        pathEnd(std::move(pathEnd_)),
        systemError(systemError_) {}
  // Like Figures and Box, this returns the case itself so that calls can be chained on a
  // temporary. The push_back around the chain copies the case before that temporary ends.
  Case& At(int64_t offset_, int record_) {
    offset = offset_;
    record = record_;
    return *this;
  }
  Case& Figures(int64_t expected_, int64_t found_) {
    expected = expected_;
    found = found_;
    return *this;
  }
  Case& Box(const Shown& box_) {
    box = box_;
    return *this;
  }

  const char* what;
  Direction direction;
  Run run;  // prepares the sandbox and makes the call in the context given
  // Compared twice: with what the call returns and with the result inside the failure told.
  int result;
  FailureStage stage;
  int volume;
  std::string pathEnd;  // the failure's path ends so; "": some path, whatever it is
  int systemError;      // errno, 0 (none) or kAnyError
  int64_t offset = -1;
  int record = 0;
  int64_t expected = 0;
  int64_t found = 0;
  std::optional<Shown> box;  // the DLL's box for the failure; none: no box
};

// Gives the base path of a prepared set in the test data folder, without an extension. The volume
// names are formed from it by the restore.
std::string Data(const std::string& name) { return test::TestDataDir() + platform::kPathSeparator + name; }

class FailureEvents : public test::ArchiveTest {};

std::vector<Case> Cases() {
  using T = Scene;
  using C = const ArchiveContext;
  // The cases run after this function has returned, so their lambdas capture the two helpers below
  // by copy. A capture by reference would leave them pointing at dead locals.
  std::vector<Case> cases;
  // The kb value decides whether the data spreads over volumes: with 0, 9000 bytes of noise go on
  // into a second volume, while with 1440 they stay in the first. Mode 0 backs up a single file.
  auto zip = [](T& t, C& c, const std::string& source, const std::string& base, int kb, int mode) {
    return VamorZip(c, t.Path(source).c_str(), t.Path(base).c_str(), kb, test::kLabel, mode);
  };
  // Mode 2 restores to a single file, here "out" in the case's own folder, so the prepared sets
  // are read and not changed.
  auto unzipData = [](T& t, C& c, const std::string& set) {
    return VamorUnZip(c, Data(set).c_str(), t.Path("out").c_str(), test::kLabel, 2);
  };

  // Backup.
  cases.push_back(Case("source that does not exist", Direction::kBackup,
                   [=](T& t, C& c) { return zip(t, c, "none", "set", 1440, 0); }, kResultNotFound,
                   FailureStage::kReadSource, 0, "none", ENOENT).Box(Notice("要备份文件不存在!")));
  // The boxes of a backup end in an ASCII exclamation mark and those of a restore in a full-width
  // one. The texts are compared exactly, so the two must not be mixed up when a row is added.
  cases.push_back(Case("first volume in a folder that does not exist", Direction::kBackup,
                   [=](T& t, C& c) {
                     test::WriteBytes(t.Path("src"), test::MixedBytes(5000, 1));
                     return zip(t, c, "src", "missing" + std::string(1, platform::kPathSeparator) + "set", 1440, 0);
                   },
                   kResultBadVolume, FailureStage::kCreateVolume, 1, "set.VXC", ENOENT).Box(Notice("无法生成文件!")));
  // Stage and result are the same as for the first volume above, yet the box differs: the text
  // depends on whether volume 1 or a later one could not be created.
  cases.push_back(Case("second volume's name taken by a folder", Direction::kBackup,
                   [=](T& t, C& c) {
                     test::WriteBytes(t.Path("src"), test::NoiseBytes(9000, 2));
                     test::MakeDirectory(t.Path("set.001"));
                     // The answer must be queued before the call, which asks during its run.
                     // Without a yes the backup would not get as far as creating the second
                     // volume.
                     t.ui.Answer(kIdYes);  // the folder exists: overwrite it?
                     return zip(t, c, "src", "set", 0, 0);
                   },
                   kResultBadVolume, FailureStage::kCreateVolume, 2, "set.001",
#ifdef _WIN32
                   kAnyError
#else
                   EISDIR
#endif
  ).Box(Notice("磁盘出现问题!")));
#ifndef _WIN32
  // Writes to /dev/full fail with ENOSPC. 9000 bytes of noise are more than the stream's buffer
  // takes in, so the failure shows at a write; the 600 bytes of the next case show it at the
  // close.
  cases.push_back(Case("a volume on a full disk", Direction::kBackup,
                   [=](T& t, C& c) {
                     test::WriteBytes(t.Path("src"), test::NoiseBytes(9000, 3));
                     // If the link cannot be made, the backup is not started and no failure is
                     // told, so the test stops at its count of failures instead of passing without
                     // a full disk.
                     if (symlink("/dev/full", t.Path("set.VXC").c_str()) != 0) return 1;
                     t.ui.Answer(kIdYes);
                     return zip(t, c, "src", "set", 1440, 0);
                   },
                   kResultDiskFull, FailureStage::kWriteVolume, 1, "set.VXC", ENOSPC).Box(ErrorBox("磁盘空间不够!")));
  // Records that fit the stream's buffer meet the full disk only when the
  // volume is closed.
  cases.push_back(Case("the last volume's bytes lost on closing", Direction::kBackup,
                       [=](T& t, C& c) {
                         test::WriteBytes(t.Path("src"), test::MixedBytes(600, 5));
                         if (symlink("/dev/full", t.Path("set.VXC").c_str()) != 0) return 1;
                         t.ui.Answer(kIdYes);
                         return zip(t, c, "src", "set", 1440, 0);
                       },
                       kResultDiskFull, FailureStage::kCloseVolume, 1, "set.VXC", ENOSPC)
                      .Box(ErrorBox("磁盘空间不够!")));
  // A volume that is a pipe takes its first volume's records, but its
  // MoreVolumes field cannot be sought back to.
  cases.push_back(Case("a full volume's header that cannot be rewritten", Direction::kBackup,
                   [=](T& t, C& c) {
                     test::WriteBytes(t.Path("src"), test::NoiseBytes(9000, 4));
                     // Both ends stay open during the backup. Without a reader, writing to the
                     // pipe would raise SIGPIPE or fail with EPIPE, and the seek back to the
                     // header, which gives ESPIPE, would not be reached. Nobody reads the data, so
                     // the first volume has to fit in the pipe's own buffer.
                     int fds[2];
                     if (pipe(fds) != 0) return 1;
                     const std::string link = t.Path("set.VXC");
                     const std::string end = "/proc/self/fd/" + std::to_string(fds[1]);
                     if (symlink(end.c_str(), link.c_str()) != 0) return 1;
                     t.ui.Answer(kIdYes);
                     const int result = zip(t, c, "src", "set", 0, 0);
                     // The ends are closed after the call and on its result's way out, so that
                     // later cases do not inherit them.
                     close(fds[0]);
                     close(fds[1]);
                     return result;
                   },
                   kResultNotFound, FailureStage::kRewriteHeader, 1, "set.VXC", ESPIPE));
#endif

  // Restore.
  cases.push_back(Case("a set that does not exist", Direction::kRestore,
                   [=](T& t, C& c) {
                     return VamorUnZip(c, t.Path("none").c_str(), t.Path("out").c_str(), test::kLabel, 2);
                   },
                   kResultNotFound, FailureStage::kOpenVolume, 1, "none.VXC", ENOENT).Box(ErrorBox("要恢复的文件不存在！")));
  // Volume numbers run one ahead of the extensions: volume 1 is .VXC, volume 2 is .001, and so
  // volume 3 is .002.
  cases.push_back(Case("a further volume missing", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_missing_vol3"); }, kResultNotFound,
                   FailureStage::kOpenVolume, 3, "ledger_missing_vol3.002", ENOENT).Box(ErrorBox("要恢复的文件不存在！")));
  // A volume header has 12 bytes and this file holds 7. The offset is 0 because the header starts
  // the file, and the record is 0 because none has been reached.
  cases.push_back(Case("a volume's header cut short", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_cut_header"); }, kResultBadVolume,
                   FailureStage::kReadHeader, 3, "ledger_cut_header.002", 0).At(0, 0).Figures(12, 7).Box(ErrorBox("文件格式不对！")));
  // The offset is that of the header field that disagrees: the volume number at 4, where 2 was due
  // and 3 was read. The next case does the same for the total size at 8.
  cases.push_back(Case("volumes swapped", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_swapped_vols"); }, kResultBadVolume,
                   FailureStage::kWrongVolumeNumber, 2, "ledger_swapped_vols.001", 0).At(4, 0).Figures(2, 3).Box(ErrorBox("文件格式不对！")));
  cases.push_back(Case("a volume of another set", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_foreign_vol"); }, kResultBadVolume,
                   FailureStage::kWrongTotalSize, 2, "ledger_foreign_vol.001", 0).At(8, 0).Figures(15476, 7906).Box(ErrorBox("文件格式不对！")));
  // Records are counted from 1, and the first one starts at offset 12, right behind the header.
  // The expected figure is the largest length allowed, 4162, not the length the record should have
  // had.
  cases.push_back(Case("a record's length out of range", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_bad_length"); }, kResultBadVolume,
                   FailureStage::kBadRecordLength, 2, "ledger_bad_length.001", 0).At(12, 1).Figures(4162, 99999).Box(ErrorBox("文件格式不对！")));
  // The record's Length promises 2588 bytes and 2488 are left in the file, 100 too few. The offset
  // given is where the record starts, not where its data breaks off.
  cases.push_back(Case("a record cut short", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_cut_record"); }, kResultBadVolume,
                   FailureStage::kCutRecord, 4, "ledger_cut_record.003", 0).At(12, 1).Figures(2588, 2488).Box(ErrorBox("文件格式不对！")));
  cases.push_back(Case("a block that cannot be expanded", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_bad_token_vol3"); }, kResultBadVolume,
                   FailureStage::kExpandBlock, 3, "ledger_bad_token_vol3.002", 0).At(12, 1).Box(ErrorBox("文件格式不对！")));
  // Each record read is whole, so the loss shows only in the sum: 12288 bytes are three blocks of
  // 4096, which is 3188 short of the 15476 announced. No single place is at fault, hence offset
  // -1.
  cases.push_back(Case("a set cut at a record's end", Direction::kRestore,
                   [=](T& t, C& c) { return unzipData(t, c, "ledger_cut_at_record"); }, kResultBadVolume,
                   FailureStage::kShortStream, 4, "ledger_cut_at_record.003", 0).At(-1, 0).Figures(15476, 12288).Box(ErrorBox("文件格式不对！")));
  // Mode 1 restores a bundle into a folder. The failure belongs to no volume, so its number is 0,
  // and the row asks for some path without saying which.
  cases.push_back(Case("a bundle whose last entry is cut", Direction::kRestore,
                   [=](T& t, C& c) {
                     return VamorUnZip(c, Data("ledger_bundle_cut").c_str(), t.Path("dir").c_str(),
                                       test::kLabel, 1);
                   },
                   kResultBadVolume, FailureStage::kNotABundle, 0, "", 0).Box(ErrorBox("文件格式不对！")));
  cases.push_back(Case("a target in a folder that does not exist", Direction::kRestore,
                   [=](T& t, C& c) {
                     return VamorUnZip(c, Data("ledger_sound").c_str(),
                                       (t.Path("missing") + platform::kPathSeparator + "out").c_str(),
                                       test::kLabel, 2);
                   },
                   kResultTargetNotCreated, FailureStage::kCreateTarget, 0, "out", ENOENT).Box(ErrorBox("无法生成文件！")));
  return cases;
}

// Runs the table row by row in one test. The rows share the fixture's answerer and the storage, so
// the order inside the loop matters: clear, run, then look at the kept failure before the next row
// replaces it.
TEST_F(FailureEvents, EachFailureIsToldWithWhatWhereAndWhyAndShownAsTheDllShowsIt) {
  const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new recorder for each row, so the count of failures starts from nothing.
    RecordingEvents events(ui.events());
    const ArchiveContext context{test::TestStorage(), events, ui};
    ui.Clear();
    // The folder is named by the row's index, got from its address within the vector: 0, 1, 2 and
    // so on. This needs c to be a reference; a copy would not lie in the vector.
    Scene scene{Path(std::to_string(&c - cases.data())), ui};
    test::MakeDirectory(scene.folder);
    const int result = c.run(scene, context);
    EXPECT_EQ(result, c.result);
    // This has to be an assertion that stops the test, since front() on an empty list is
    // undefined. It also catches a failure told twice.
    ASSERT_EQ(events.failures.size(), 1u);
    const Failure& f = events.failures.front();
    EXPECT_EQ(f.direction, c.direction);
    EXPECT_EQ(static_cast<int>(f.stage), static_cast<int>(c.stage));
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.volume, c.volume);
    // EndsWith accepts any text for an empty end, so a row without a path end needs this check of
    // its own.
    if (c.pathEnd.empty()) {
      EXPECT_STRNE(f.path, "") << "a path was expected";
    } else {
      EXPECT_TRUE(EndsWith(f.path, c.pathEnd)) << f.path;
    }
    if (c.systemError == kAnyError) {
      EXPECT_NE(f.systemError, 0);
    } else {
      EXPECT_EQ(f.systemError, c.systemError) << std::strerror(f.systemError);
    }
    EXPECT_EQ(f.offset, c.offset);
    EXPECT_EQ(f.record, c.record);
    EXPECT_EQ(f.expected, c.expected);
    EXPECT_EQ(f.found, c.found);

    // The call keeps the failure it told, as its direction's last.
    const Failure& kept =
        c.direction == Direction::kBackup ? test::TestStorage().backup.failure : test::TestStorage().restore.failure;
    EXPECT_EQ(static_cast<int>(kept.stage), static_cast<int>(f.stage));
    EXPECT_EQ(kept.volume, f.volume);
    EXPECT_STREQ(kept.path, f.path);
    EXPECT_EQ(kept.systemError, f.systemError);

    // The DLL's binding shows the failure's box after whatever was asked
    // (the questions), or nothing for it.
    std::vector<Shown> boxes;
    for (const Shown& shown : ui.messages()) {
      // Questions are told apart by their caption and left out, since the rows describe just the
      // failure's box.
      if (shown.caption != "问题") boxes.push_back(shown);
    }
    // Whole lists are compared, so a second box for the same failure is an error too.
    EXPECT_EQ(boxes, c.box ? std::vector<Shown>{*c.box} : std::vector<Shown>{});
    // The table is also asked directly, so its entry and the box really shown cannot drift apart.
    // For a row without a box, its shown flag must be false.
    const BoxText table = FailureBox(f);
    EXPECT_EQ(table.shown, c.box.has_value());
    if (c.box) {
      EXPECT_EQ((Shown{table.text, table.caption, table.style}), *c.box);
    }
  }
}

// A backup or restore that succeeds after a failure keeps no failure.
TEST_F(FailureEvents, ASuccessClearsTheLastFailure) {
  ASSERT_EQ(Zip(Path("none"), Path("set"), 1440, 0), kResultNotFound);
  // Checked first, so that kNone further down proves a clearing and not that nothing was ever
  // kept.
  ASSERT_EQ(static_cast<int>(test::TestStorage().backup.failure.stage), static_cast<int>(FailureStage::kReadSource));
  test::WriteBytes(Path("src"), test::MixedBytes(5000, 5));
  ASSERT_EQ(Zip(Path("src"), Path("set"), 1440, 0), 0);
  EXPECT_EQ(static_cast<int>(test::TestStorage().backup.failure.stage), static_cast<int>(FailureStage::kNone));

  ASSERT_EQ(UnZip(Path("none"), Path("out"), 2), kResultNotFound);
  // Restores the set made by the successful backup above, so the two halves of this test depend on
  // each other.
  ASSERT_EQ(UnZip(Path("set"), Path("out"), 2), 0);
  EXPECT_EQ(static_cast<int>(test::TestStorage().restore.failure.stage), static_cast<int>(FailureStage::kNone));
}

// The DOS conversion's failures are told with their file, and shown by the
// DLL as nothing: its result says it all.
TEST(DosFailureEvents, AreToldAndKeptButShowNoBox) {
  const struct {
    const char* what;
    std::string base;
    int result;
    FailureStage stage;
    int volume;
  } cases[] = {
      {"base path too short", "LEDG1998", -1, FailureStage::kNameSet, 0},
      {"first volume missing", test::TestDataDir() + platform::kPathSeparator + "NONE199812", -2,
       FailureStage::kOpenVolume, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Answerer, recorder and kept failure are made anew for each row, so nothing has to be cleared
    // between them.
    test::ScriptedUi ui;
    RecordingEvents events(ui.events());
    // The conversion is handed the place to keep its failure, so the test looks here and not in
    // the shared storage.
    Failure kept;
    EXPECT_EQ(ZwDosToWin({events, &kept}, c.base.c_str()), c.result);
    ASSERT_EQ(events.failures.size(), 1u);
    EXPECT_EQ(static_cast<int>(events.failures[0].stage), static_cast<int>(c.stage));
    EXPECT_EQ(events.failures[0].direction, Direction::kDosConversion);
    EXPECT_EQ(events.failures[0].volume, c.volume);
    // The first volume here ends in .001, not in .VXC as in a backup set. Where the base itself is
    // refused, no volume is reached: the number is 0 and the path is the base as given.
    EXPECT_TRUE(EndsWith(events.failures[0].path, c.volume ? ".001" : c.base)) << events.failures[0].path;
    EXPECT_EQ(static_cast<int>(kept.stage), static_cast<int>(c.stage));
    EXPECT_TRUE(ui.messages().empty());
  }
}

}  // namespace
}  // namespace vamor
