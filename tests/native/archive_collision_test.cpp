// Two processes that meet at the bundle's fixed name: two directory backups,
// or a backup and a directory restore, run at once with the same temporary
// directory. Each one either succeeds (a backup with a set that restores its
// own source, a restore with its own files) or fails with the code of a bundle
// that cannot be created, and the one holding the bundle is not disturbed.
//
// The processes are real (fork); a process is held in the middle of its
// stream, with the bundle in use, until the other one has returned.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/native/support_archive_fixture.h"

namespace vamor {
namespace {

using test::ArchiveTest;
using test::ReadBytes;

// A one-way signal between two processes: one byte through a pipe.
class Gate {
 public:
  Gate() {
    if (pipe(m_fds) != 0) m_fds[0] = m_fds[1] = -1;
  }
  ~Gate() {
    for (const int fd : m_fds) {
      if (fd >= 0) close(fd);
    }
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void Open() const {
    const char byte = 1;
    (void)!write(m_fds[1], &byte, 1);
  }
  // False when the gate stayed shut for the whole timeout.
  bool Pass(int timeoutMs = 30000) const {
    pollfd p{m_fds[0], POLLIN, 0};
    char byte;
    return poll(&p, 1, timeoutMs) == 1 && read(m_fds[0], &byte, 1) == 1;
  }

 private:
  int m_fds[2] = {-1, -1};
};

// What a child process shows: no questions come in directory mode; every
// message is written to a file for the parent to read. With holdGates set,
// the first percentage after 0 (the stream begun, the bundle in use) opens
// held and waits at release.
class ChildUi final : public MessageSink, public ProgressUi {
 public:
  ChildUi(std::string messagesPath, const Gate* held, const Gate* release)
      : m_messagesPath(std::move(messagesPath)), m_held(held), m_release(release) {
    SetMessageSink(this);
    SetProgressUi(this);
  }
  ~ChildUi() override {
    SetMessageSink(nullptr);
    SetProgressUi(nullptr);
  }
  ChildUi(const ChildUi&) = delete;
  ChildUi& operator=(const ChildUi&) = delete;

  int Show(const char* text, const char* caption, unsigned style) override {
    if (FILE* f = std::fopen(m_messagesPath.c_str(), "ab")) {
      std::fprintf(f, "%s|%s|%u\n", caption, text, style);
      std::fclose(f);
    }
    return kIdOk;
  }
  void Open(const char*) override {}
  void Percent(int) override {
    if (++m_percents == 2 && m_held) {
      m_held->Open();
      if (m_release) m_release->Pass();
    }
  }
  void Close() override {}

 private:
  std::string m_messagesPath;
  const Gate* m_held;
  const Gate* m_release;
  int m_percents = 0;
};

// Runs body in a child process, which ends with body's result as its exit
// status (the codes are small negatives: a signed byte carries them).
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body() & 0xFF);
  return pid;
}

// The child's result; 1 when it did not end normally (no code uses 1).
int WaitFor(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
  return static_cast<signed char>(WEXITSTATUS(status));
}

using Files = std::map<std::string, std::string>;

// Files as names, sizes and digests, so that a difference reads briefly.
std::vector<std::string> Summary(const Files& files) {
  std::vector<std::string> lines;
  for (const auto& [name, bytes] : files) {
    lines.push_back(name + " " + std::to_string(bytes.size()) + " bytes, digest " +
                    std::to_string(std::hash<std::string>{}(bytes)));
  }
  return lines;
}

class Collision : public ArchiveTest {
 protected:
  // A directory of three files, different for every seed: several chunks of
  // stream, so that a process can be held inside it.
  Files MakeSource(const std::string& dir, uint32_t seed) {
    test::MakeDirectory(dir);
    Files files = {{"a.dat", test::NoiseBytes(9000, seed)},
                   {"b.txt", test::MixedBytes(20000, seed + 1)},
                   {"seed" + std::to_string(seed), std::to_string(seed)}};
    for (const auto& [name, bytes] : files) test::WriteBytes(Join(dir, name), bytes);
    return files;
  }
  static Files ReadTree(const std::string& dir) {
    Files files;
    for (const std::string& name : test::ListNames(dir)) files[name] = ReadBytes(Join(dir, name)).value_or("?");
    return files;
  }
  // The set restored in this process into a fresh directory.
  std::vector<std::string> Restored(const std::string& base) {
    const std::string out = Path("check-" + std::to_string(++m_checks));
    ui.Clear();
    EXPECT_EQ(UnZip(base, out, 1), 0) << base;
    return Summary(ReadTree(out));
  }
  std::string Messages(const std::string& who) { return ReadBytes(Path(who + ".messages")).value_or(""); }

  // The operations a child runs: a backup of src-WHO into set-WHO, or a
  // restore of set-WHO into target-WHO.
  std::function<int()> Backup(const std::string& who, const Gate* held, const Gate* release) {
    return [this, who, held, release] {
      ChildUi child(Path(who + ".messages"), held, release);
      return Zip(Path("src-" + who), Path("set-" + who), 1440, 1);
    };
  }
  std::function<int()> Restore(const std::string& who, const Gate* held, const Gate* release) {
    return [this, who, held, release] {
      ChildUi child(Path(who + ".messages"), held, release);
      return UnZip(Path("set-" + who), Path("target-" + who), 1);
    };
  }

 private:
  int m_checks = 0;
};

TEST_F(Collision, TheSecondCallFailsWhileTheFirstHoldsTheBundleAndTheFirstIsNotDisturbed) {
  const std::string kBundleInUse = std::string("错误|无法生成文件！|") +
                                   std::to_string(kMbOk | kMbIconError | kMbTaskModal) + "\n";
  const struct {
    const char* why;
    bool firstRestores, secondRestores;
    int secondResult;
    std::string secondMessages;
  } cases[] = {
      {"backup, then backup", false, false, -10, ""},
      {"backup, then restore", false, true, -5, kBundleInUse},
      {"restore, then backup", true, false, -10, ""},
      {"restore, then restore", true, true, -5, kBundleInUse},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string first = "first" + std::to_string(round), second = "second" + std::to_string(round);
    const Files firstFiles = MakeSource(Path("src-" + first), 100 + round);
    const Files secondFiles = MakeSource(Path("src-" + second), 200 + round);
    ++round;
    // The sets to restore are made beforehand, in this process.
    for (const std::string& who : {first, second}) ASSERT_EQ(Zip(Path("src-" + who), Path("set-" + who), 1440, 1), 0);
    // The second one's target holds a file of its own that must stay as it is.
    test::MakeDirectory(Path("target-" + second));
    test::WriteBytes(Join(Path("target-" + second), "mine.txt"), "the user's own file");
    const Files secondTargetBefore = ReadTree(Path("target-" + second));

    Gate held, release;
    const pid_t holder =
        Spawn(c.firstRestores ? Restore(first, &held, &release) : Backup(first, &held, &release));
    ASSERT_TRUE(held.Pass()) << "the first process never reached the middle of its stream";
    const int secondResult =
        WaitFor(Spawn(c.secondRestores ? Restore(second, nullptr, nullptr) : Backup(second, nullptr, nullptr)));
    release.Open();
    const int firstResult = WaitFor(holder);

    EXPECT_EQ(secondResult, c.secondResult);
    EXPECT_EQ(Messages(second), c.secondMessages);
    EXPECT_EQ(firstResult, 0);
    EXPECT_EQ(Messages(first), "");
    if (c.firstRestores) {
      EXPECT_EQ(Summary(ReadTree(Path("target-" + first))), Summary(firstFiles));
    } else {
      EXPECT_EQ(Restored(Path("set-" + first)), Summary(firstFiles));
    }
    if (c.secondRestores) {
      EXPECT_EQ(Summary(ReadTree(Path("target-" + second))), Summary(secondTargetBefore));
    } else {
      EXPECT_EQ(Restored(Path("set-" + second)), Summary(secondFiles)) << "the set made beforehand was overwritten";
    }
  }
}

TEST_F(Collision, TwoBackupsStartedTogetherEachSucceedWithTheirOwnSourceOrFail) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round);
    const Files aFiles = MakeSource(Path("src-" + a), 300 + round);
    const Files bFiles = MakeSource(Path("src-" + b), 400 + round);
    Gate startA, startB;
    const std::function<int()> backupA = Backup(a, nullptr, nullptr), backupB = Backup(b, nullptr, nullptr);
    const pid_t pa = Spawn([&] { return startA.Pass() ? backupA() : 1; });
    const pid_t pb = Spawn([&] { return startB.Pass() ? backupB() : 1; });
    startA.Open();
    startB.Open();
    const int resultA = WaitFor(pa), resultB = WaitFor(pb);
    for (const auto& [who, result, files] : {std::tie(a, resultA, aFiles), std::tie(b, resultB, bFiles)}) {
      SCOPED_TRACE(who);
      if (result == 0) {
        EXPECT_EQ(Restored(Path("set-" + who)), Summary(files));
      } else {
        EXPECT_EQ(result, -10);
        EXPECT_FALSE(test::PathExists(Path("set-" + who + ".VXC"))) << "a failed gathering writes no volume";
      }
      EXPECT_EQ(Messages(who), "");
    }
    EXPECT_TRUE(resultA == 0 || resultB == 0) << "at most one of two backups may meet the other's bundle";
  }
}

}  // namespace
}  // namespace vamor

#endif  // _WIN32
