// Names on Windows that the restore must never open: bundle entries named
// as DOS devices (CON, NUL, COM1 ...) are passed over like names holding a
// separator; and the bundle's fixed name in the temporary directory is
// refused when something has been placed there beforehand (a second hard
// link to another file, or a symbolic link), so that the file it leads to is
// never emptied or written.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "backup_files.h"
#include "support/bind.h"
#include "support/host.h"
#include "support/msgbox_watcher.h"

namespace {

using backup_files::ReadBytes;
using backup_files::TempPath;
using backup_files::WriteBytes;

constexpr const char* kBundleName = "VX$1998010119980101.TMP";

std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// One BundleEntry as the format lays it out.
std::string Entry(const std::string& name, const std::string& data) {
  std::string field = name;
  field.resize(80, ' ');
  return Le32(static_cast<uint32_t>(data.size())) + field + data;
}

std::vector<host::SeenBox> Answered(const std::function<void()>& call) {
  host::BoxPlayer player([](const host::SeenBox& box, HWND) { return box.buttons.empty() ? IDOK : box.buttons.front(); });
  call();
  return player.Finish();
}

class Names : public ::testing::Test {
 protected:
  void SetUp() override {
    backup_files::FreshDir(m_root);
    DeleteFileA(Bundle().c_str());
  }
  void TearDown() override {
    DeleteFileA(Bundle().c_str());
    backup_files::RemoveTree(m_root);
  }
  std::string Path(const std::string& name) const { return m_root + "\\" + name; }
  static std::string Bundle() { return TempPath(kBundleName); }

 private:
  const std::string m_root = TempPath("vamor-names");
};

TEST_F(Names, DeviceNamedEntriesAreNeverOpened) {
  // A set whose stream is a bundle made by hand, backed up as one file.
  const std::vector<std::string> devices = {"CON", "nul.txt", "Com1 .", "lpt9.a.b", "AUX...", "prn"};
  std::string bundle;
  for (const std::string& name : devices) bundle += Entry(name, "meant for the device " + name);
  bundle += Entry("plain.txt", "a plain file");
  WriteBytes(Path("crafted"), bundle);
  int zipped = 1;
  EXPECT_TRUE(Answered([&] {
                zipped = host::Bind<host::VamorZipFn>("VamorZip")(Path("crafted").c_str(), Path("SET").c_str(), 1440,
                                                                   "正在备份...", 2);
              }).empty());
  ASSERT_EQ(zipped, 0);

  int restored = 1;
  const std::vector<host::SeenBox> seen = Answered([&] {
    restored = host::Bind<host::VamorUnZipFn>("VamorUnZip")(Path("SET").c_str(), Path("target").c_str(), "正在恢复...", 1);
  });
  EXPECT_EQ(restored, 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(backup_files::FileNames(Path("target")), std::vector<std::string>{"plain.txt"});
  EXPECT_EQ(ReadBytes(Path("target\\plain.txt")), "a plain file");
}

TEST_F(Names, ABundleNameThatLeadsToAnotherFileIsRefused) {
  backup_files::FreshDir(Path("src"));
  WriteBytes(Path("src\\a.txt"), "to be backed up");
  WriteBytes(Path("victim.txt"), "the user's own file");
  struct Link {
    const char* what;
    bool (*make)(const std::string& link, const std::string& target);
  };
  const Link links[] = {
      {"a second hard link",
       [](const std::string& link, const std::string& target) {
         return CreateHardLinkA(link.c_str(), target.c_str(), nullptr) != 0;
       }},
      {"a symbolic link",
       [](const std::string& link, const std::string& target) {
         // Some systems report success and make nothing: only a link there
         // counts.
         return CreateSymbolicLinkA(link.c_str(), target.c_str(), 0) != 0 &&
                GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
                (GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
       }},
  };
  // A sound set to restore from.
  int zipped = 1;
  Answered([&] {
    zipped = host::Bind<host::VamorZipFn>("VamorZip")(Path("src").c_str(), Path("SET").c_str(), 1440, "正在备份...", 1);
  });
  ASSERT_EQ(zipped, 0);
  for (const Link& link : links) {
    SCOPED_TRACE(link.what);
    DeleteFileA(Bundle().c_str());
    if (!link.make(Bundle(), Path("victim.txt"))) {
      std::printf("%s cannot be made here (error %lu): not tried\n", link.what, GetLastError());
      continue;
    }
    int result = 1;
    EXPECT_TRUE(Answered([&] {
                  result = host::Bind<host::VamorZipFn>("VamorZip")(Path("src").c_str(), Path("NEW").c_str(), 1440,
                                                                     "正在备份...", 1);
                }).empty());
    EXPECT_EQ(result, -10);
    EXPECT_EQ(GetFileAttributesA(Path("NEW.VXC").c_str()), INVALID_FILE_ATTRIBUTES);

    const std::vector<host::SeenBox> seen = Answered([&] {
      result = host::Bind<host::VamorUnZipFn>("VamorUnZip")(Path("SET").c_str(), Path("target").c_str(), "正在恢复...", 1);
    });
    EXPECT_EQ(result, -5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "错误");
    EXPECT_EQ(seen[0].text, "无法生成文件！");
    EXPECT_EQ(ReadBytes(Path("victim.txt")), "the user's own file");
  }
}

}  // namespace
