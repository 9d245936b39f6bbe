// libvamorpub.so loaded with dlopen, as a host would: a backup and a restore
// through its exports with the test's own handlers recording every message
// and progress event, questions answered by the handler, and the scrambler.
#ifndef _WIN32

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "tests/native/support_archive_files.h"
#include "vamorpub.h"

namespace vamor::test {
namespace {

// Shared by both handlers through their context pointer. Messages and progress go into separate
// lists, so order is kept within each list but not between them.
struct Recorded {
  std::vector<std::string> messages;  // "caption|text|style"
  std::vector<std::string> progress;  // "open LABEL", "percent N", "close"
  // No is the default, so a test that wants a question accepted has to set Yes before the call.
  int answer = VAMOR_ID_NO;
};

// Returns the preset answer whatever the style, for plain notices as well as questions.
int RecordMessage(void* context, const char* text, const char* caption, unsigned style) {
  auto* r = static_cast<Recorded*>(context);
  r->messages.push_back(std::string(caption) + "|" + text + "|" + std::to_string(style));
  return r->answer;
}

// The label is read only for the open event and the percentage only for the percent event.
void RecordProgress(void* context, int event, int percent, const char* label) {
  auto* r = static_cast<Recorded*>(context);
  if (event == VAMOR_PROGRESS_OPEN) r->progress.push_back(std::string("open ") + label);
  if (event == VAMOR_PROGRESS_PERCENT) r->progress.push_back("percent " + std::to_string(percent));
  if (event == VAMOR_PROGRESS_CLOSE) r->progress.push_back("close");
}

class SharedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps the library's symbols out of later lookups by other objects.
    m_handle = dlopen(VAMORPUB_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    Bind(&zip, "VamorZip");
    Bind(&unzip, "VamorUnZip");
    Bind(&encrypt, "Encrypt");
    Bind(&decrypt, "Decrypt");
    Bind(&dosToWin, "ZwDosToWin");
    Bind(&setMessages, "VamorSetMessageHandler");
    Bind(&setProgress, "VamorSetProgressHandler");
    setMessages(RecordMessage, &recorded);
    setProgress(RecordProgress, &recorded);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed fatally, so the library may never have been loaded.
    if (!m_handle) return;
    // The handlers point into this fixture, so they are taken back while the library is still
    // open.
    setMessages(nullptr, nullptr);
    setProgress(nullptr, nullptr);
    dlclose(m_handle);
  }
  // Fn is deduced from the member, so the untyped address is cast to the signature the header
  // declares.
  template <typename Fn>
  void Bind(Fn* fn, const char* name) {
    *fn = reinterpret_cast<Fn>(dlsym(m_handle, name));
    ASSERT_NE(*fn, nullptr) << name << ": " << dlerror();
  }

  ArchiveSandbox sandbox;
  Recorded recorded;
  // decltype does not evaluate its operand, so the header supplies the types without the test
  // linking against these functions.
  decltype(&::VamorZip) zip = nullptr;
  decltype(&::VamorUnZip) unzip = nullptr;
  decltype(&::Encrypt) encrypt = nullptr;
  decltype(&::Decrypt) decrypt = nullptr;
  decltype(&::ZwDosToWin) dosToWin = nullptr;
  decltype(&::VamorSetMessageHandler) setMessages = nullptr;
  decltype(&::VamorSetProgressHandler) setProgress = nullptr;

 private:
  void* m_handle = nullptr;
};

TEST_F(SharedLibrary, BacksUpAndRestoresADirectoryThroughTheHostsHandlers) {
  MakeDirectory(sandbox.Path("src"));
  const std::string big = MixedBytes(20000, 3);
  WriteBytes(sandbox.Path("src/账套.DAT"), big);
  WriteBytes(sandbox.Path("src/b.txt"), "short");
  const std::string archive = sandbox.Path("SET");

  ASSERT_EQ(zip(sandbox.Path("src").c_str(), archive.c_str(), 5, "正在备份", 1), 0);
  EXPECT_TRUE(recorded.messages.empty());
  // Guards the indexing below: with three events, size - 2 is 1, still a valid element.
  ASSERT_GE(recorded.progress.size(), 3u);
  EXPECT_EQ(recorded.progress.front(), "open 正在备份");
  EXPECT_EQ(recorded.progress[1], "percent 0");
  EXPECT_EQ(recorded.progress[recorded.progress.size() - 2], "percent 100");
  EXPECT_EQ(recorded.progress.back(), "close");
  EXPECT_TRUE(PathExists(archive + ".001")) << "5000-byte volumes: more than one";

  // Drops the backup's events so that front and back below belong to the restore.
  recorded.progress.clear();
  ASSERT_EQ(unzip(archive.c_str(), sandbox.Path("back").c_str(), "正在恢复", 1), 0);
  EXPECT_EQ(ReadBytes(sandbox.Path("back/账套.DAT")), big);
  EXPECT_EQ(ReadBytes(sandbox.Path("back/b.txt")), std::string("short"));
  EXPECT_EQ(recorded.progress.front(), "open 正在恢复");
  EXPECT_EQ(recorded.progress.back(), "close");
}

TEST_F(SharedLibrary, TheHostsHandlerSeesFailuresAndAnswersQuestions) {
  EXPECT_EQ(unzip(sandbox.Path("NONE").c_str(), sandbox.Path("t").c_str(), "x", 2), -1);
  ASSERT_EQ(recorded.messages.size(), 1u);
  // The recorder writes the style in decimal: 0x10 | 0x2000 is 16 + 8192 = 8208.
  EXPECT_EQ(recorded.messages[0], "错误|要恢复的文件不存在！|" + std::to_string(0x10 | 0x2000));

  WriteBytes(sandbox.Path("one.txt"), "one");
  const std::string archive = sandbox.Path("ONE");
  ASSERT_EQ(zip(sandbox.Path("one.txt").c_str(), archive.c_str(), 1440, "x", 0), 0);
  // The message from the failed restore above is still recorded and would spoil the count of one.
  recorded.messages.clear();
  recorded.answer = VAMOR_ID_NO;
  // The archive now exists, so the same call asks first; the answer No ends it with -4.
  EXPECT_EQ(zip(sandbox.Path("one.txt").c_str(), archive.c_str(), 1440, "x", 0), -4);
  ASSERT_EQ(recorded.messages.size(), 1u);
  EXPECT_EQ(recorded.messages[0], "问题|该文件已存在，是否覆盖?|" + std::to_string(0x4 | 0x20 | 0x2000));
  recorded.answer = VAMOR_ID_YES;
  EXPECT_EQ(zip(sandbox.Path("one.txt").c_str(), archive.c_str(), 1440, "x", 0), 0);
}

TEST_F(SharedLibrary, ScramblesAndConverts) {
  char scrambled[64] = {};
  char back[64] = {};
  EXPECT_EQ(encrypt(2, "会计", scrambled), 0);
  // Pins the exact text, since a changed scrambler could still pass the round trip below.
  EXPECT_STREQ(scrambled, "C56DPGG");
  EXPECT_EQ(decrypt(2, scrambled, back), 0);
  EXPECT_STREQ(back, "会计");
  EXPECT_EQ(dosToWin(sandbox.Path("NOSUCH199812").c_str()), -2);
}

// Something unforeseen inside a call (here a host handler that runs out of
// memory) ends it at the library's boundary with -99, never with 0.
TEST_F(SharedLibrary, AnExceptionInsideACallIsAFailureNeverASuccess) {
  WriteBytes(sandbox.Path("one.txt"), "one");
  ASSERT_EQ(zip(sandbox.Path("one.txt").c_str(), sandbox.Path("ONE").c_str(), 1440, "x", 0), 0);
  // Without a capture the lambda converts to a plain function pointer. The int return type must be
  // spelled out, as a body that only throws would deduce void.
  auto throwOnMessage = [](void*, const char*, const char*, unsigned) -> int { throw std::bad_alloc(); };
  // The open event passes, so the exception strikes once progress is under way.
  auto throwOnProgress = [](void*, int event, int, const char*) {
    if (event == VAMOR_PROGRESS_PERCENT) throw std::bad_alloc();
  };
  setMessages(throwOnMessage, nullptr);
  EXPECT_EQ(unzip(sandbox.Path("NONE").c_str(), sandbox.Path("t").c_str(), "x", 2), -99);
  // Puts the recorder back so that only the progress handler can throw in the next two calls.
  setMessages(RecordMessage, &recorded);
  setProgress(throwOnProgress, nullptr);
  EXPECT_EQ(zip(sandbox.Path("one.txt").c_str(), sandbox.Path("TWO").c_str(), 1440, "x", 0), -99);
  EXPECT_EQ(unzip(sandbox.Path("ONE").c_str(), sandbox.Path("t").c_str(), "x", 2), -99);
  setProgress(RecordProgress, &recorded);
  // The call after it runs as ever.
  EXPECT_EQ(unzip(sandbox.Path("ONE").c_str(), sandbox.Path("t").c_str(), "x", 2), 0);
  // The same target was named in the restore that failed with -99, so this also shows that the
  // failed attempt does not block a later one.
  EXPECT_EQ(ReadBytes(sandbox.Path("t")), "one");
}

// The core inside stays inside: its C++ functions (which would otherwise be
// shared with the host's own copy of the core) are not exported.
TEST_F(SharedLibrary, ExportsNothingOfTheCore) {
  // RTLD_NOLOAD only finds a library already loaded, here by SetUp. It adds a reference of its
  // own, which the dlclose below gives back; the fixture's handle stays valid for TearDown.
  void* handle = dlopen(VAMORPUB_SO_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  // dlsym needs the exact symbol name, so the C++ functions appear mangled. The mangling encodes
  // the parameter types, so a changed signature needs its entry here changed too.
  for (const char* internal :
       {"_ZN5vamor8VamorZipERKNS_14ArchiveContextEPKcS4_iS4_i",
        "_ZN5vamor5codec16CompressToBufferERNS0_10CodecStateEPKhiPh",
        "_ZN5vamor5codec13CompressBlockERNS0_10CodecStateE", "FolderDialog", "ShowCalendar"}) {
    EXPECT_EQ(dlsym(handle, internal), nullptr) << internal;
  }
  dlclose(handle);
}

}  // namespace
}  // namespace vamor::test

#endif  // _WIN32
