// The staged directory target writing on the calling thread and on threads
// of its own: the same files, modes, times and failures either way.
#include "unpack/directory_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vamor::cli {
namespace {

namespace fs = std::filesystem;

// A staging folder of its own, removed at the end.
class StagingFolder {
 public:
  StagingFolder() {
    std::string pattern = (fs::temp_directory_path() / "vamor-target-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~StagingFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  std::string path;
};

std::string Bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct FileCase {
  const char* name;
  size_t size;
  FileAttributes kept;
};

// Around the size up to which a file is held whole, and files with and
// without a recorded mode or time.
const FileCase kFiles[] = {
    {"EMPTY.TXT", 0, {0640u, 1000000000}},
    {"ONE.DAT", 1, {0600u, std::nullopt}},
    {"SMALL.TXT", 3000, {std::nullopt, 1200000000}},
    {"HELD.DAT", 64 * 1024, {0604u, 1300000000}},
    {"OVER.DAT", 64 * 1024 + 1, {0644u, 1400000000}},
    {"BIG.ZIP", 1 << 20, {0755u, 1500000000}},
};

TEST(DirectoryTargetThreads, StagedFilesComeOutTheSameOnTheCallingThreadAndOnThreadsOfTheirOwn) {
  const unsigned mask = umask(022);
  umask(mask);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    StagingFolder staging;
    ASSERT_FALSE(staging.path.empty());
    {
      DirectoryTarget target(NameEncoding::kRaw, false);
      std::string error;
      ASSERT_TRUE(target.OpenStagingOnly(staging.path, &error)) << error;
      target.WriteOnThreads(threads);
      char seed = 'a';
      for (const FileCase& f : kFiles) {
        std::string why;
        ASSERT_TRUE(target.Begin(f.name, &why)) << why;
        const std::string bytes = Bytes(f.size, seed++);
        // In pieces, as a restore's blocks come.
        for (size_t at = 0; at < bytes.size(); at += 4096) {
          const size_t n = std::min<size_t>(4096, bytes.size() - at);
          ASSERT_TRUE(target.Write(reinterpret_cast<const uint8_t*>(bytes.data() + at), n, &why)) << why;
        }
        target.Keep(f.kept);
        ASSERT_TRUE(target.Commit(&why)) << why;
      }
      // Begun and abandoned: nothing of it stays.
      std::string why;
      ASSERT_TRUE(target.Begin("CUT.TXT", &why));
      ASSERT_TRUE(target.Write(reinterpret_cast<const uint8_t*>("cut"), 3, &why));
      target.Abandon();
      EXPECT_TRUE(target.Settle().empty());
      EXPECT_EQ(target.staged(), std::size(kFiles));
      EXPECT_EQ(target.notWhole(), 1u);
    }
    char seed = 'a';
    for (const FileCase& f : kFiles) {
      SCOPED_TRACE(f.name);
      const std::string path = staging.path + "/" + f.name;
      EXPECT_EQ(ReadAll(path), Bytes(f.size, seed++));
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, f.kept.mode ? *f.kept.mode : 0666 & ~mask);
      if (f.kept.mtime) {
        EXPECT_EQ(st.st_mtime, *f.kept.mtime);
      }
    }
    EXPECT_FALSE(fs::exists(staging.path + "/CUT.TXT"));
  }
}

TEST(DirectoryTargetThreads, AFileThatCannotBeCreatedOnAThreadIsToldAtSettleAsTheCallingThreadTellsIt) {
  // Which of three files meets a name already taken in the staging folder.
  for (const size_t taken : {size_t{0}, size_t{1}, size_t{2}}) {
    const char* names[] = {"A.TXT", "B.TXT", "C.TXT"};
    SCOPED_TRACE(names[taken]);
    StagingFolder staging;
    std::ofstream(staging.path + "/" + names[taken]) << "there before";
    DirectoryTarget target(NameEncoding::kRaw, false);
    std::string error;
    ASSERT_TRUE(target.OpenStagingOnly(staging.path, &error)) << error;
    target.WriteOnThreads(3);
    for (const char* name : names) {
      std::string why;
      ASSERT_TRUE(target.Begin(name, &why));
      ASSERT_TRUE(target.Write(reinterpret_cast<const uint8_t*>("new"), 3, &why));
      ASSERT_TRUE(target.Commit(&why));
    }
    const std::vector<ExtractTarget::LateFailure> late = target.Settle();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].begun, taken);
    EXPECT_EQ(late[0].why, "cannot create a file in " + staging.path + ": File exists");
    EXPECT_EQ(target.currentName(), names[taken]);
    EXPECT_EQ(target.systemError(), "File exists");
    EXPECT_EQ(target.staged(), 2u);
    EXPECT_EQ(target.notWhole(), 1u);
    // The file that was there is not touched; the others are whole.
    EXPECT_EQ(ReadAll(staging.path + "/" + names[taken]), "there before");
    for (size_t i = 0; i < 3; ++i) {
      if (i != taken) {
        EXPECT_EQ(ReadAll(staging.path + "/" + names[i]), "new");
      }
    }
  }
}

}  // namespace
}  // namespace vamor::cli
