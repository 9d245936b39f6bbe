// The file layer under vamor's commands, on a scratch folder of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "fileio/journal.h"
#include "fileio/leftovers.h"
#include "fileio/name_encoding.h"
#include "fileio/paths.h"
#include "fileio/staging.h"
#include "platform/charset.h"

namespace vamor::fileio {
namespace {

namespace fs = std::filesystem;

// Runs the file layer's moves, locks, listings, staging, copies, journals and sweeps against real
// files and checks both the reported result and what is left on disk. Each test gets a folder of
// its own, made in SetUp and removed in TearDown, and At turns a bare name into a path inside it.
// Records extends the fixture with a journal of a run that is gone and the matching layout of old
// and new files, on which TidyPlace then works. Names, character sets and run tags need no folder
// and are checked by plain tests over tables of cases.
class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fileio_test.XXXXXX").string();
    // mkdtemp writes the generated letters over the six X's, so it needs a writable buffer. On
    // failure the assertion leaves SetUp with m_dir still empty, and gtest skips the test body.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Owner rights come back first, since a folder without them could not be listed or emptied.
    // Both calls take an error_code, so a failure here does not throw out of TearDown.
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_dir, ignored);
  }
  std::string At(const std::string& name) const { return m_dir + "/" + name; }
  // The stream is a temporary, so the file is closed, with its bytes written out, by the end of
  // the statement. An existing file is cut to nothing first; a missing parent folder is not made,
  // and the write then fails silently.
  static void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // A file that cannot be opened reads as an empty string, so a comparison with "" would not tell
  // a missing file from an empty one.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Looks at one level, hidden names and folders included. The set makes comparisons independent
  // of the order in which the system lists a folder.
  static std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }
  std::string m_dir;
};

// The folder in the way belongs to the third of four names, so there is something to undo before
// it (a and b) and something not yet reached after it (d).
TEST_F(FileLayer, MoveAllMovesBackWhatMovedWhenOneMoveFails) {
  fs::create_directories(At("from"));
  fs::create_directories(At("to/c/inside"));  // a folder that is not empty takes no file's place
  for (const char* name : {"a", "b", "c", "d"}) Write(At("from/") + name, name);
  const FileError failed = MoveAll({"a", "b", "c", "d"}, At("from"), At("to"));
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed.doing, "move");
  EXPECT_EQ(failed.path, At("from/c"));
  EXPECT_EQ(Names(At("from")), (std::set<std::string>{"a", "b", "c", "d"}));
  // The c here is the folder made at the start; neither a nor b may stay behind beside it.
  EXPECT_EQ(Names(At("to")), (std::set<std::string>{"c"}));
  EXPECT_EQ(Read(At("from/a")), "a");

  // With the obstacle gone the very same call succeeds, which shows that the undo left the source
  // folder fit for another try.
  fs::remove_all(At("to/c"));
  EXPECT_FALSE(MoveAll({"a", "b", "c", "d"}, At("from"), At("to")).failed());
  EXPECT_TRUE(Names(At("from")).empty());
  EXPECT_EQ(Read(At("to/d")), "d");
}

TEST_F(FileLayer, MoveAllTakesLinksAndFifosWithoutOpeningThem) {
  fs::create_directories(At("from"));
  fs::create_directories(At("to"));
  Write(At("from/file"), "bytes");
  // The link dangles on purpose: opening it would fail, and opening the FIFO with nobody at its
  // other end would block. Success therefore means that the names themselves were moved.
  fs::create_symlink("nowhere", At("from/link"));
  ASSERT_EQ(mkfifo(At("from/fifo").c_str(), 0600), 0);
  const FileError moved = MoveAll({"file", "link", "fifo"}, At("from"), At("to"));
  ASSERT_FALSE(moved.failed()) << moved.doing << " " << moved.path << ": " << moved.reason();
  EXPECT_EQ(Names(At("to")), (std::set<std::string>{"file", "link", "fifo"}));
  EXPECT_TRUE(Names(At("from")).empty());
  EXPECT_EQ(Read(At("to/file")), "bytes");
}

// The first argument is the finished file and the second the name it takes over. Both outcomes are
// checked by content, since the old name exists either way.
TEST_F(FileLayer, PlaceSyncedReplacesTheFileOrLeavesBothAsTheyWere) {
  Write(At("new"), "new bytes");
  Write(At("old"), "old bytes");
  ASSERT_FALSE(PlaceSynced(At("new"), At("old")).failed());
  EXPECT_EQ(Read(At("old")), "new bytes");
  // The source name is gone, as after a rename, so no second copy stays behind.
  EXPECT_FALSE(fs::exists(At("new")));
  // A source that cannot be synced (it is not there) moves nothing.
  const FileError missing = PlaceSynced(At("gone"), At("old"));
  // The step named is the sync, which comes before the move; that is why the target still has the
  // bytes of the successful call above.
  EXPECT_EQ(missing.doing, "sync");
  EXPECT_EQ(Read(At("old")), "new bytes");
  // Nor does one whose folder is gone.
  const FileError folder = SyncFolder(At("no-such-folder"));
  EXPECT_EQ(folder.doing, "sync the folder");
  EXPECT_TRUE(folder.failed());
}

// Two holders of one set's lock in this process (flock locks belong to the
// open file, so they meet as two processes would).
TEST_F(FileLayer, ASetLockAdmitsReadersTogetherAndOneWriterAlone) {
  // One pair of attempts on the same base: the mode already held, the mode then asked for, and the
  // outcome of the second attempt.
  struct Case {
    LockMode first;
    LockMode second;
    LockOutcome::Kind got;
    bool writer;  // with kBusy: the first one writes
  };
  // Covers the four combinations of the two modes. Two readers are the one pair that holds
  // together; the writer flag describes the first holder, so it is false where a reader keeps a
  // writer out.
  const Case cases[] = {
      {LockMode::kShared, LockMode::kShared, LockOutcome::kHeld, false},
      {LockMode::kShared, LockMode::kExclusive, LockOutcome::kBusy, false},
      {LockMode::kExclusive, LockMode::kShared, LockOutcome::kBusy, true},
      {LockMode::kExclusive, LockMode::kExclusive, LockOutcome::kBusy, true},
  };
  const std::string base = At("SET");
  const std::string lockFile = At(".SET.lock");
  EXPECT_EQ(LockPathFor(base), lockFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + " then " + std::to_string(static_cast<int>(c.second)));
    SetLock first;
    ASSERT_EQ(first.Take(base, c.first, false).kind, LockOutcome::kHeld);
    EXPECT_TRUE(fs::exists(lockFile));
    SetLock second;
    const LockOutcome got = second.Take(base, c.second, false);
    EXPECT_EQ(got.kind, c.got);
    if (c.got == LockOutcome::kBusy) {
      EXPECT_EQ(got.writer, c.writer);
      // Both locks are taken in this process, so the holder reported to the refused one is our own
      // pid.
      EXPECT_EQ(got.holder, static_cast<long>(getpid()));
    }
    // The file stays while another holds it, and goes with the last.
    first.Release();
    // After a refused attempt the first lock was the last one, so its release takes the file away.
    // Where both were held, the file must survive until the second release.
    EXPECT_EQ(fs::exists(lockFile), c.got == LockOutcome::kHeld);
    // In three of the four cases this lock was refused and holds nothing; releasing it must still
    // be harmless.
    second.Release();
    EXPECT_FALSE(fs::exists(lockFile));
  }
}

TEST_F(FileLayer, ASetLockIsTakenAfterItsLastHolderRemovedTheFile) {
  const std::string base = At("SET");
  SetLock writer;
  ASSERT_EQ(writer.Take(base, LockMode::kExclusive, false).kind, LockOutcome::kHeld);
  // A dead run's lock file, replaced meanwhile: the lock held is on the file at the name.
  writer.Release();
  // Nobody has a flock on this file, whatever pid is written in it. Taking the lock goes by the
  // flock and not by the number, so the stale content does not keep the next run out.
  Write(At(".SET.lock"), "999999\n");
  SetLock next;
  ASSERT_EQ(next.Take(base, LockMode::kExclusive, false).kind, LockOutcome::kHeld);
  // The new holder replaces the old content instead of adding to it: its pid and a newline are all
  // that remains of "999999".
  EXPECT_EQ(Read(At(".SET.lock")), std::to_string(getpid()) + "\n");
  SetLock other;
  // A refused reader is told the present holder's pid, not the stale one that the file held
  // before.
  EXPECT_EQ(other.Take(base, LockMode::kShared, false).holder, static_cast<long>(getpid()));
  // A folder that is not there gives no lock, and no failure: the run goes on.
  SetLock none;
  EXPECT_EQ(none.Take(At("missing/SET"), LockMode::kExclusive, false).kind, LockOutcome::kUnlocked);
}

// The split follows what a restore may replace: a real folder goes into the set of folders, and
// everything else counts as a file, including names that are not regular files.
TEST_F(FileLayer, ListTargetTellsFilesFromFolders) {
  fs::create_directories(At("t/sub"));
  Write(At("t/file"), "x");
  fs::create_symlink(At("t/sub"), At("t/link-to-folder"));  // replaced as a file, never followed
  // A link to nothing must be listed too. Looking through the link instead of at it would fail
  // here.
  fs::create_symlink(At("nowhere"), At("t/dangling"));
  ASSERT_EQ(mkfifo(At("t/fifo").c_str(), 0600), 0);
  std::vector<std::string> files;
  std::set<std::string> folders;
  ASSERT_FALSE(ListTarget(At("t"), &files, &folders).failed());
  // Folder order is up to the file system, so the vector is sorted before it is compared; the set
  // of folders needs no such step.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"dangling", "fifo", "file", "link-to-folder"}));
  EXPECT_EQ(folders, (std::set<std::string>{"sub"}));

  const FileError missing = ListTarget(At("none"), &files, &folders);
  EXPECT_EQ(missing.doing, "list");
  EXPECT_EQ(missing.path, At("none"));
  EXPECT_EQ(missing.code, std::errc::no_such_file_or_directory);
}

TEST_F(FileLayer, ListNamesGivesEveryNameButTheFolderAndItsParent) {
  fs::create_directories(At("t/sub"));
  // Names that begin as "." and ".." do, and bytes of no character set.
  const std::vector<std::string> made = {".hidden", "..twice", "...", ".", "a b", "\xd5\xca\xb2\xbe", "z"};
  for (const std::string& name : made) {
    // "." stands in the table as a name that must not come back, but it is the folder itself and
    // cannot be written as a file.
    if (name != ".") Write(At("t/" + name), name);
  }
  std::vector<std::string> names;
  ASSERT_FALSE(ListNames(At("t"), &names).failed());
  // std::string compares bytes as unsigned values, so the name beginning with 0xd5 sorts after "z"
  // (0x7a), and "..." sorts before "..twice" because a dot (0x2e) is less than a "t".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"...", "..twice", ".hidden", "a b", "sub", "z", "\xd5\xca\xb2\xbe"}));

  struct Case {
    std::string dir;
    std::errc code;
  };
  // The second case lists t/z, one of the files written above, so the path exists but is no
  // folder. The two failures must stay apart by their codes.
  const Case failures[] = {{At("none"), std::errc::no_such_file_or_directory}, {At("t/z"), std::errc::not_a_directory}};
  for (const Case& c : failures) {
    std::vector<std::string> none;
    const FileError listed = ListNames(c.dir, &none);
    EXPECT_EQ(listed.doing, "list") << c.dir;
    EXPECT_EQ(listed.path, c.dir);
    EXPECT_EQ(listed.code, c.code) << c.dir;
    EXPECT_TRUE(none.empty()) << c.dir;
  }
}

TEST_F(FileLayer, StatusOfNamesLinksAndSpecialFiles) {
  Write(At("file"), "12345");
  fs::create_directories(At("dir"));
  fs::create_symlink(At("file"), At("link"));
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  // A socket gets a name in the file system when it is bound, so the test binds one and never
  // listens on it.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = At("sock");
  // sun_path is a short fixed array. The strict comparison leaves room for the closing zero, which
  // the zeroed struct already supplies; a very long temporary folder path would stop the test
  // here.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    bool follow;
    FileKind kind;
  };
  // The link appears twice, and the follow flag alone decides whether the answer is the link or
  // the regular file behind it.
  const Case cases[] = {
      {At("file"), false, FileKind::kRegular},   {At("dir"), false, FileKind::kDirectory},
      {At("link"), false, FileKind::kSymlink},   {At("link"), true, FileKind::kRegular},
      {At("fifo"), false, FileKind::kFifo},      {At("sock"), false, FileKind::kSocket},
      {"/dev/null", false, FileKind::kCharDevice}, {At("none"), false, FileKind::kMissing},
  };
  for (const Case& c : cases) {
    const FileStatus st = StatusOf(c.path, c.follow);
    EXPECT_EQ(st.kind, c.kind) << c.path << " follow " << c.follow;
  }
  // Closing the socket does not remove its name; that goes with the folder in TearDown.
  close(sock);
  // Five is the length of "12345" in the file behind the link. Without following, the size would
  // be the length of the path stored in the link.
  EXPECT_EQ(StatusOf(At("link"), true).size, 5);
  const FileStatus missing = StatusOf(At("none"), false);
  EXPECT_EQ(missing.error.path, At("none"));
  // A missing name is both a kind of its own and an error with path and code, so a caller can test
  // either.
  EXPECT_EQ(missing.error.code, std::errc::no_such_file_or_directory);
}

TEST_F(FileLayer, ASourceFileIsNotFollowedThroughALinkNorWaitedForOnAFifo) {
  Write(At("file"), "abc");
  fs::create_symlink(At("file"), At("link"));
  ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
  SourceFile file;
  EXPECT_FALSE(file.Open(At("link"), false));
  // This is ELOOP, which open gives for a link when told not to follow one.
  EXPECT_EQ(file.error().code, std::errc::too_many_symbolic_link_levels);
  // The same object is opened again after a failure and once more after a success, so an Open must
  // not depend on what the previous one left.
  ASSERT_TRUE(file.Open(At("link"), true));
  EXPECT_TRUE(file.status().regular());
  // Equal inode numbers show that the status describes the opened target and not the link.
  EXPECT_EQ(file.status().inode, StatusOf(At("file"), false).inode);
  uint8_t bytes[8];
  // The buffer is larger than the file, so the first read comes back short with 3 bytes, and the
  // next gives 0 for the end of the file.
  EXPECT_EQ(file.Read(bytes, sizeof bytes), 3);
  EXPECT_EQ(file.Read(bytes, sizeof bytes), 0);
  // Opening a FIFO without a writer would block were it waited for.
  ASSERT_TRUE(file.Open(At("fifo"), false));
  // The open succeeds even though this is no regular file; telling the kinds apart is left to
  // whoever looks at the status.
  EXPECT_EQ(file.status().kind, FileKind::kFifo);
}

TEST_F(FileLayer, AStagingFolderGoesWithItsFilesOnEveryExitButKeep) {
  std::string thrown, kept, left;
  try {
    ScratchFolder folder;
    ASSERT_TRUE(folder.Create(m_dir, ".stage-"));
    // The path is copied out because the folder object is destroyed while the exception unwinds,
    // before the check after the catch can run.
    thrown = folder.path();
    Write(thrown + "/a", "a");
    Write(thrown + "/b", "b");
    throw std::runtime_error("a failure half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(fs::exists(thrown));
  {
    ScratchFolder folder;
    ASSERT_TRUE(folder.Create(m_dir, ".stage-"));
    kept = folder.path();
    Write(kept + "/a", "a");
    // After Keep the destructor leaves the folder and its contents alone; the file in it is looked
    // up once the block has ended.
    folder.Keep();
  }
  EXPECT_TRUE(fs::exists(kept + "/a"));
  {
    ScratchFile file;
    ASSERT_TRUE(file.Create(m_dir, "TARGET"));
    left = file.path();
    // Finding the prefix at position 0 means that the name starts with it. The result is hidden
    // and has the form that OwnerOfName reads, as in ".books.dat.vamor-55-66-Q1w2E3".
    EXPECT_EQ(BaseName(left).rfind(".TARGET.vamor-", 0), 0u) << left;
    EXPECT_TRUE(fs::exists(left));
  }
  EXPECT_FALSE(fs::exists(left));
  ScratchFolder nowhere;
  // Create makes just the last folder; a missing parent is an error and is not filled in.
  EXPECT_FALSE(nowhere.Create(At("no/such"), ".stage-"));
  EXPECT_EQ(nowhere.error().doing, "create");
  EXPECT_EQ(nowhere.error().code, std::errc::no_such_file_or_directory);
}

TEST_F(FileLayer, MadeFoldersRemovesOnlyWhatItMadeAndOnlyWhenEmpty) {
  fs::create_directories(At("there"));
  {
    MadeFolders made;
    // Make returns an error code, so false means success: a, b and c were all made, while "there"
    // existed before and is not counted as made.
    EXPECT_FALSE(made.Make(At("there/a/b/c")));
    EXPECT_TRUE(fs::is_directory(At("there/a/b/c")));
  }
  EXPECT_FALSE(fs::exists(At("there/a")));
  EXPECT_TRUE(fs::exists(At("there")));
  {
    MadeFolders made;
    EXPECT_FALSE(made.Make(At("there/a/b")));
    // The user's file appears after the folders were made. At the end of the block b is empty and
    // goes, but a is not and stays, with the file untouched.
    Write(At("there/a/user.txt"), "the user's");
  }
  EXPECT_FALSE(fs::exists(At("there/a/b")));
  EXPECT_TRUE(fs::exists(At("there/a/user.txt")));
  Write(At("file"), "x");
  MadeFolders made;
  // A regular file stands where a folder is needed, so nothing can be made under it.
  EXPECT_EQ(made.Make(At("file/sub")), std::errc::not_a_directory);
}

TEST_F(FileLayer, CopyNamesTheSideThatFailed) {
  std::string big(300000, '\0');
  // The second term keeps distant blocks from being alike: byte 0 is 0, byte 256 is 1 and byte
  // 65536 is 5. A copy that repeats or swaps blocks would therefore show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  Write(At("big"), big);
  ASSERT_FALSE(CopyFile(At("big"), At("copy")).failed());
  EXPECT_EQ(Read(At("copy")), big);
  struct Case {
    std::string from, to, doing, path;
  };
  // The three cases fail at different points: the source cannot be opened, the target cannot be
  // created, and the target opens but takes no bytes. /dev/full is the Linux device on which every
  // write fails for lack of space.
  const Case cases[] = {
      {At("none"), At("copy2"), "read", At("none")},
      {At("big"), At("no/such/copy"), "write", At("no/such/copy")},
      {At("big"), "/dev/full", "write", "/dev/full"},
  };
  for (const Case& c : cases) {
    const FileError e = CopyFile(c.from, c.to);
    EXPECT_TRUE(e.failed()) << c.to;
    EXPECT_EQ(e.doing, c.doing) << c.to;
    EXPECT_EQ(e.path, c.path) << c.to;
  }
  EXPECT_EQ(CopyFile(At("big"), "/dev/full").code, std::errc::no_space_on_device);
}

TEST(NameEncoding, StoredNamesOnDisk) {
  struct Case {
    std::string stored;
    NameEncoding encoding;
    bool ok;
    std::string name;
  };
  // The same bytes give different names by encoding: 0xd5 0xcb becomes three UTF-8 bytes under
  // kGbk and passes unchanged under kRaw. 0xff 0xff is no GBK character, so kGbk refuses it while
  // kRaw has nothing to refuse.
  const Case cases[] = {
      {"LEDGER.DAT", NameEncoding::kGbk, true, "LEDGER.DAT"},
      {"\xd5\xcb.DBF", NameEncoding::kGbk, true, "\xe8\xb4\xa6.DBF"},  // 账 in GBK, in UTF-8
      {"\xd5\xcb.DBF", NameEncoding::kRaw, true, "\xd5\xcb.DBF"},
      {"\xff\xff", NameEncoding::kGbk, false, ""},
      {"\xff\xff", NameEncoding::kRaw, true, "\xff\xff"},
  };
  for (const Case& c : cases) {
    std::string name;
    EXPECT_EQ(DiskName(c.stored, c.encoding, &name), c.ok) << c.name;
    // The output is compared after success alone; what a refused name leaves in it is not settled
    // here.
    if (c.ok) {
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST(Charsets, AConverterMadeOnceConvertsTextAfterTextAsAFreshOneWould) {
  // In turn through one converter each way; a text that cannot be
  // converted in the middle spoils nothing after it.
  struct Case {
    std::string text;
    bool toGbk;    // UTF-8 to GBK (strict), else GBK to UTF-8 (lenient)
    bool throws;   // strict only
    bool ok;       // lenient only: every byte converted
    std::string converted;
  };
  // The order matters. The cut character is followed by two whole ones through the same strict
  // converter, and the lenient failure by a good text through the other one. Each byte that cannot
  // be converted becomes one question mark. The literal before "A" is split because a hex escape
  // would otherwise swallow the A as another digit.
  const Case cases[] = {
      {"\xe8\xb4\xa6.DBF", true, false, true, "\xd5\xcb.DBF"},  // 账
      {"LEDGER.DAT", true, false, true, "LEDGER.DAT"},
      {"\xe8\xb4", true, true, true, ""},  // a character cut short
      {"\xe8\xb4\xa6\xe8\xb4\xa6", true, false, true, "\xd5\xcb\xd5\xcb"},
      {"\xd5\xcb.DBF", false, false, true, "\xe8\xb4\xa6.DBF"},
      {"\xff\xff" "A", false, false, false, "??A"},
      {"\xd5\xcb", false, false, true, "\xe8\xb4\xa6"},
  };
  // Made once outside the loop, so that state left over from one text would spoil a later one and
  // be seen.
  platform::CharsetConverter toGbk("UTF-8", "GBK");
  platform::CharsetConverter fromGbk("GBK", "UTF-8");
  for (const Case& c : cases) {
    bool ok = false;
    if (c.throws) {
      EXPECT_THROW(toGbk.Convert(c.text, false, &ok), std::runtime_error) << c.text;
      EXPECT_THROW(platform::ConvertCharset(c.text, "UTF-8", "GBK", false, &ok), std::runtime_error) << c.text;
      continue;
    }
    // The second argument chooses lenient conversion: false towards GBK, where bad text throws,
    // and true towards UTF-8, where it is replaced and reported through ok.
    const std::string got = c.toGbk ? toGbk.Convert(c.text, false, &ok) : fromGbk.Convert(c.text, true, &ok);
    EXPECT_EQ(got, c.converted) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(got, c.toGbk ? platform::ConvertCharset(c.text, "UTF-8", "GBK", false, nullptr)
                           : platform::ConvertCharset(c.text, "GBK", "UTF-8", true, nullptr))
        << c.text;
  }
  // An unknown character set is reported when the converter is made, not at the first text.
  EXPECT_THROW(platform::CharsetConverter("UTF-8", "NO-SUCH-SET"), std::runtime_error);
}

TEST(PathPieces, DirAndBaseName) {
  struct Case {
    std::string path, dir, base;
  };
  // A bare name gets "." so that the folder can be used as it is, and the root keeps its slash. A
  // trailing slash is not stripped: "a/" gives the folder "a" and an empty base.
  const Case cases[] = {
      {"SET", ".", "SET"}, {"/SET", "/", "SET"}, {"a/b/SET", "a/b", "SET"}, {"a/", "a", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirName(c.path), c.dir) << c.path;
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
  }
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  // A slash already at the end of the folder is not doubled.
  EXPECT_EQ(JoinPath("a/", "b"), "a/b");
}


// A hidden name of a set's place or target (OwnerOfName) and a name in the
// temporary folder (OwnerOfTempName): the owner read back from its tag, and
// no other name taken for one.
TEST(RunTags, TheOwnerOfATaggedName) {
  struct Case {
    std::string name;
    bool temporary;  // a name of the temporary folder
    bool owned;
    long pid;
    unsigned long long start;
  };
  // A tag is pid, start time and six characters, and it must end the name:
  // ".vamor-backup-123-456-AbC9xZ" gives pid 123 and start 456. In a set's place the name must be
  // hidden and the kind may be absent; in the temporary folder it must not be hidden and needs a
  // kind in lower case.
  const Case cases[] = {
      {".vamor-backup-123-456-AbC9xZ", false, true, 123, 456},
      {".vamor-old-7-8-zzzzzz", false, true, 7, 8},
      {".books.dat.vamor-55-66-Q1w2E3", false, true, 55, 66},
      {".vamor-55-66-Q1w2E3", false, true, 55, 66},
      {".vamor-backup-123-AbC9xZ", false, false, 0, 0},       // no start time
      {".vamor-backup-123-456-AbC9x", false, false, 0, 0},    // five characters
      {".vamor-backup-x1-456-AbC9xZ", false, false, 0, 0},    // no pid
      {"vamor-backup-123-456-AbC9xZ", false, false, 0, 0},    // not hidden
      {".S.lock", false, false, 0, 0},
      {".S.journal", false, false, 0, 0},
      {".vamor-backup-0-456-AbC9xZ", false, false, 0, 0},     // pid 0
      {".vamor-backup-123-456-Ab/9xZ", false, false, 0, 0},
      {"vamor-span-123-456-AbC9xZ", true, true, 123, 456},
      {"vamor-stdin-7-8-zzzzzz", true, true, 7, 8},
      {"vamor-repair-55-66-Q1w2E3", true, true, 55, 66},
      {"vamor-55-66-Q1w2E3", true, false, 0, 0},             // no kind
      {".vamor-span-123-456-AbC9xZ", true, false, 0, 0},     // a hidden name of a place
      {"vamor-span-123-AbC9xZ", true, false, 0, 0},          // no start time
      {"vamor-span-123-456-AbC9x", true, false, 0, 0},       // five characters
      {"vamor-span-123-456-AbC9xZ.txt", true, false, 0, 0},  // more after the tag
      {"vamor-Span-123-456-AbC9xZ", true, false, 0, 0},      // a kind not in lower case
      {"vamor-span-0-456-AbC9xZ", true, false, 0, 0},        // pid 0
      {"xvamor-span-123-456-AbC9xZ", true, false, 0, 0},
      {"vamor-notes.txt", true, false, 0, 0},
      {"vamor-span-12a-456-AbC9xZ", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    RunId owner;
    ASSERT_EQ(c.temporary ? OwnerOfTempName(c.name, &owner) : OwnerOfName(c.name, &owner), c.owned) << c.name;
    if (c.owned) {
      EXPECT_EQ(owner.pid, c.pid) << c.name;
      EXPECT_EQ(owner.start, c.start) << c.name;
    }
  }
  const RunId me = ThisRun();
  EXPECT_TRUE(RunAlive(me));
  RunId again = me;
  again.start += 1;  // the same pid, started at another time: another process
  EXPECT_FALSE(RunAlive(again));
}

// The temporary folder's sweep removes what dead runs made there under
// their tag and nothing else: not a live run's, not a hidden name of the
// kind a set's place holds, not a name of another program's.
TEST_F(FileLayer, TheTemporaryFolderLosesOnlyDeadRunsNames) {
  // The live name bears this very process's tag. The pid in the other tags, 2147483646, lies far
  // above the highest pid that Linux gives out, so its owner can never be running.
  const std::string live = "vamor-span-" + TagOf(ThisRun()) + "-AAAAAA";
  const std::string dead = "vamor-stdin-2147483646-5-BBBBBB";
  const std::string deadFolder = "vamor-repair-2147483646-5-CCCCCC";
  const std::string hidden = ".vamor-backup-2147483646-5-DDDDDD";
  const std::string foreign = "vamor-notes.txt";
  for (const std::string& name : {live, dead, hidden, foreign}) std::ofstream(At(name)) << "x";
  fs::create_directory(At(deadFolder));
  // The dead run's folder is not empty, so the sweep has to remove it with its contents.
  std::ofstream(At(deadFolder) + "/S.VXC") << "x";
  const Sweep sweep = SweepLeftovers(m_dir, {}, SweepOf::kTemp);
  EXPECT_EQ(std::set<std::string>(sweep.removed.begin(), sweep.removed.end()),
            (std::set<std::string>{dead, deadFolder}));
  EXPECT_TRUE(sweep.kept.empty());
  EXPECT_EQ(sweep.owner, 2147483646);
  // The hidden name has a dead owner as well and still stays, because it has the form used in a
  // set's place.
  EXPECT_EQ(Names(m_dir), (std::set<std::string>{live, hidden, foreign}));
}

// A record as a killed backup leaves it, by a run that is gone.
class Records : public FileLayer {
 protected:
  // Must agree with the pid and start time set in Backup: a record whose folders bear another
  // run's tag is refused by ParseJournal.
  static constexpr const char* kTag = "2147483646-5";
  Journal Backup() const {
    Journal j;
    j.run.pid = 2147483646;
    j.run.start = 5;
    j.what = "backup";
    j.staging = std::string(".vamor-backup-") + kTag + "-AAAAAA";
    j.aside = std::string(".vamor-old-") + kTag + "-BBBBBB";
    // The two flags are fresh and old, in that order. S.VXC is replaced, S.001 is new with nothing
    // before it, and S.002 goes without a successor, so each kind of entry occurs once.
    j.entries = {{"S.VXC", true, true}, {"S.001", true, false}, {"S.002", false, true}};
    return j;
  }
  // The old set in place, the new one in staging, nothing moved yet.
  void LayOut(const Journal& j) {
    fs::create_directories(At(j.staging));
    fs::create_directories(At(j.aside));
    Write(At("S.VXC"), "old 1");
    Write(At("S.002"), "old 3");
    Write(At(j.staging + "/S.VXC"), "new 1");
    Write(At(j.staging + "/S.001"), "new 2");
    // The record is what makes the layout recoverable: it tells which of the names are to come
    // from staging and which are to leave the place.
    Write(At(".S.journal"), FormatJournal(j));
  }
};

TEST_F(Records, WhatIsWrittenIsReadBack) {
  Journal j = Backup();
  // A control byte, a space and a percent sign could all upset a line of text, so they must
  // survive the way out and back.
  j.entries.push_back({"S.\x01 %name", true, false});
  Journal back;
  std::string why;
  ASSERT_TRUE(ParseJournal(FormatJournal(j), &back, &why)) << why;
  EXPECT_EQ(back.run.pid, j.run.pid);
  EXPECT_EQ(back.staging, j.staging);
  ASSERT_EQ(back.entries.size(), j.entries.size());
  EXPECT_EQ(back.entries.back().name, "S.\x01 %name");
  EXPECT_TRUE(back.entries[1].fresh);
  EXPECT_FALSE(back.entries[1].old);
}

TEST_F(Records, AnythingElseIsRefused) {
  const std::string good = FormatJournal(Backup());
  struct Case {
    std::string what, text;
  };
  // Everything before the checksum line, so that a case can leave the checksum out or put another
  // one in its place.
  const std::string body = good.substr(0, good.rfind("crc32 "));
  // Each text differs from a good record in one respect. In the changed byte, S.001 becomes S.901,
  // which still looks like a name of the set, so the checksum has to catch it.
  const Case cases[] = {
      {"cut", good.substr(0, good.size() - 3)},
      {"no checksum", body},
      {"a checksum that differs", body + "crc32 00000000\n"},
      {"a byte changed", [&] { std::string t = good; t[t.find("S.001") + 2] = '9'; return t; }()},
      {"empty", ""},
      {"another first line", "vamor journal 2\n" + good.substr(good.find('\n') + 1)},
  };
  for (const Case& c : cases) {
    Journal j;
    std::string why;
    EXPECT_FALSE(ParseJournal(c.text, &j, &why)) << c.what;
    // A refusal must also give its reason, for the empty text too.
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST_F(Records, HostileNamesAreRefused) {
  struct Case {
    std::string what;
    std::function<void(Journal*)> spoil;
  };
  // These records are written by FormatJournal after the change, so their checksums fit and the
  // refusal must come from the content. Recovery moves files by these names, and one that leads
  // out of the folder or to another run's files would do harm there.
  const Case cases[] = {
      {"a name with a slash", [](Journal* j) { j->entries[0].name = "../S.VXC"; }},
      {"dot dot", [](Journal* j) { j->entries[0].name = ".."; }},
      {"an empty name", [](Journal* j) { j->entries[0].name = ""; }},
      {"a name twice", [](Journal* j) { j->entries[1].name = "S.VXC"; }},
      {"the staging folder as an entry", [](Journal* j) { j->entries[0].name = j->staging; }},
      {"a hidden name of a run", [](Journal* j) { j->entries[0].name = ".x.vamor-1-2-abcdef"; }},
      {"a staging folder elsewhere", [](Journal* j) { j->staging = "../.vamor-backup-2147483646-5-AAAAAA"; }},
      {"a staging folder of another run", [](Journal* j) { j->staging = ".vamor-backup-1-5-AAAAAA"; }},
      {"a staging folder that is no vamor folder", [](Journal* j) { j->staging = "Documents"; }},
      {"aside the same as staging", [](Journal* j) { j->aside = j->staging; }},
      {"an entry that neither comes nor goes", [](Journal* j) { j->entries[0].fresh = j->entries[0].old = false; }},
      {"another kind of run", [](Journal* j) { j->what = "remove"; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a new good record, so that changes do not add up and hide which one
    // was refused.
    Journal j = Backup();
    c.spoil(&j);
    Journal back;
    std::string why;
    EXPECT_FALSE(ParseJournal(FormatJournal(j), &back, &why)) << c.what;
  }
}

TEST_F(Records, ADeadRunIsFinishedForwardFromAnyPoint) {
  // Killed after 0, 1, 2, 3 and 4 of its moves.
  for (int moved = 0; moved <= 4; ++moved) {
    // Every round needs an untouched folder, so the fixture is run by hand. m_dir changes with it,
    // and paths made by At before this point would no longer hold.
    TearDown();
    SetUp();
    const Journal j = Backup();
    LayOut(j);
    // The moves of a run in order, each as a source and the folder it goes to; an empty folder
    // stands for the set's own place.
    const std::vector<std::pair<std::string, std::string>> moves = {
        {"S.VXC", j.aside}, {j.staging + "/S.VXC", ""}, {j.staging + "/S.001", ""}, {"S.002", j.aside}};
    for (int i = 0; i < moved; ++i) {
      const std::string from = At(moves[i].first);
      // Keeps the file's own name and changes its folder. For the second move the target is
      // "./S.VXC" below m_dir, which is the place itself.
      fs::rename(from, At(JoinPath(moves[i].second.empty() ? "." : moves[i].second, BaseName(from))));
    }
    const Tidying t = TidyPlace(m_dir, ".S.journal", "S.");
    EXPECT_EQ(t.recovery.kind, Recovery::kForward) << moved;
    // The same end from every starting point, even when all four moves were already done. Names
    // includes hidden entries, so this also shows that staging, aside and the record are gone.
    EXPECT_EQ(Names(m_dir), (std::set<std::string>{"S.VXC", "S.001"})) << moved;
    EXPECT_EQ(Read(At("S.VXC")), "new 1");
    EXPECT_EQ(Read(At("S.001")), "new 2");
  }
}

TEST_F(Records, ALostNewFileUndoesTheRun) {
  const Journal j = Backup();
  LayOut(j);
  // Does the first two moves by hand: the old S.VXC is put aside and the new one takes its place.
  // S.002 has not moved yet.
  fs::rename(At("S.VXC"), At(j.aside + "/S.VXC"));
  fs::rename(At(j.staging + "/S.VXC"), At("S.VXC"));
  fs::remove(At(j.staging + "/S.001"));  // lost: the new set cannot be made whole
  const Tidying t = TidyPlace(m_dir, ".S.journal", "S.");
  EXPECT_EQ(t.recovery.kind, Recovery::kBack);
  // Going back drops the new S.VXC, though it was already in place, and brings the old one from
  // aside. S.002 stays where it was.
  EXPECT_EQ(Names(m_dir), (std::set<std::string>{"S.VXC", "S.002"}));
  EXPECT_EQ(Read(At("S.VXC")), "old 1");
  EXPECT_EQ(Read(At("S.002")), "old 3");
}

TEST_F(Records, ARecordThatCannotBeReadMovesNothing) {
  const Journal j = Backup();
  LayOut(j);
  // Overwrites the good record with one that breaks off early and has no checksum, while the rest
  // of the layout stays as it was.
  Write(At(".S.journal"), "vamor journal 1\nrun 1\n");
  const std::set<std::string> before = Names(m_dir);
  const Tidying t = TidyPlace(m_dir, ".S.journal", "S.");
  EXPECT_EQ(t.recovery.kind, Recovery::kDamaged);
  EXPECT_FALSE(t.recovery.why.empty());
  EXPECT_EQ(Names(m_dir), before);  // the dead run's folders are not swept either
  // Names looks at the top level alone, so the staged file is read as well to show that the
  // folder's contents are intact.
  EXPECT_EQ(Read(At(j.staging + "/S.001")), "new 2");
}

TEST_F(Records, AnEntryOutsideTheSetIsRefused) {
  Journal j = Backup();
  // The record is well formed, and ParseJournal is not told which set it serves. The prefix "S."
  // given to TidyPlace is what shows that this entry is foreign; following it would take the
  // user's file away.
  j.entries.push_back({"notes.txt", false, true});
  LayOut(j);
  Write(At("notes.txt"), "the user's");
  const Tidying t = TidyPlace(m_dir, ".S.journal", "S.");
  EXPECT_EQ(t.recovery.kind, Recovery::kDamaged);
  EXPECT_EQ(Read(At("notes.txt")), "the user's");
}

TEST_F(Records, TheSweepSparesWhatAnotherRecordNames) {
  const Journal j = Backup();
  LayOut(j);
  // The set S now has no record, so there is nothing to recover, but the dead run's two folders
  // are still named by the record of T.
  fs::rename(At(".S.journal"), At(".T.journal"));  // the record of another set in the folder
  fs::create_directories(At(".vamor-backup-2147483646-5-CCCCCC"));
  Write(At(".vamor-backup-2147483646-5-CCCCCC/T.VXC"), "staged by a dead run");
  Write(At(".S.VXC.vamor-2147483646-5-DDDDDD"), "a dead run's temporary file");
  const Tidying t = TidyPlace(m_dir, ".S.journal", "S.");
  EXPECT_EQ(t.recovery.kind, Recovery::kNone);
  // The two removed are the CCCCCC folder and the DDDDDD file: both bear the dead run's tag and no
  // record names them.
  EXPECT_EQ(t.sweep.removed.size(), 2u);
  EXPECT_EQ(Names(m_dir), (std::set<std::string>{".T.journal", j.staging, j.aside, "S.VXC", "S.002"}));
}

TEST_F(Records, AFailedMoveIsUndoneByTheRunItself) {
  Journal j = Backup();
  // The staging folder made below bears this process's tag, so the record has to name this run as
  // its owner.
  j.run = ThisRun();
  ScratchFolder staging;
  ASSERT_TRUE(staging.Create(m_dir, ".vamor-backup-"));
  // The record holds names relative to the set's folder, so the path is cut to its last part.
  j.staging = BaseName(staging.path());
  // S.001 is entered as having no old file, so the file found under that name later is one the
  // record knows nothing of.
  j.entries = {{"S.VXC", true, true}, {"S.001", true, false}};
  Write(At("S.VXC"), "old 1");
  Write(staging.path() + "/S.VXC", "new 1");
  // A file made meanwhile under the second new file's name, which was free:
  // the first one moved, the second cannot (nothing is replaced unrecorded).
  Write(staging.path() + "/S.001", "new 2");
  Write(At("S.001"), "in the way");
  Replacement r;
  ASSERT_FALSE(r.Begin(m_dir, ".S.journal", j).failed());
  EXPECT_TRUE(r.Apply().failed());
  // The first replacement had gone through, so the old bytes must have been brought back from
  // aside.
  EXPECT_EQ(Read(At("S.VXC")), "old 1");
  EXPECT_EQ(Read(At("S.001")), "in the way");
  // The undo is complete, so no record may remain for a later TidyPlace to act on.
  EXPECT_FALSE(fs::exists(At(".S.journal")));
}

}  // namespace
}  // namespace vamor::fileio
