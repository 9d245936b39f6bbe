/*
 * Gives the archive tests a private directory tree and the tools to fill, inspect and damage files
 * in it. ArchiveSandbox points the process's temporary-directory variable into its own root and
 * restores it when destroyed, so nested sandboxes must end in reverse order of creation. The
 * generators make content that a seed repeats exactly, and the byte helpers put it on disk or read
 * it back. ReadVolumeLayout parses a volume with its own code, not the archive's reader, which
 * gives the tests an independent view of the layout.
 */
#include "tests/native/support_archive_files.h"

#include "msgbox/bound_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "archive/bundle_format.h"
#include "archive/volume_format.h"
#include "platform/fs.h"

namespace vamor::test {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
constexpr const char* kTempVariable = "TMP";
void SetVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
void UnsetVariable(const char* name) { _putenv_s(name, ""); }
#else
constexpr const char* kTempVariable = "TMPDIR";
void SetVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void UnsetVariable(const char* name) { unsetenv(name); }
#endif

// A linear congruential step that wraps modulo 2^32. The low bits of such a state repeat after
// very short periods (the lowest merely alternates), so the bottom 8 are shifted out and callers
// get the upper 24. Changing a constant changes the content behind each seed.
uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

ArchiveSandbox::ArchiveSandbox() {
  std::random_device random;
  // Computed before the variable is changed, so the root lies in the temporary directory in force
  // until now.
  const fs::path root = fs::temp_directory_path() / ("vamor-archive-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(root / "tmp");
  m_root = root.string();
  // When the variable was unset, m_oldTemp stays empty, which tells the destructor to unset it
  // again.
  if (const char* old = std::getenv(kTempVariable)) m_oldTemp = old;
  SetVariable(kTempVariable, Path("tmp"));
}

ArchiveSandbox::~ArchiveSandbox() {
  if (m_oldTemp) {
    SetVariable(kTempVariable, *m_oldTemp);
  } else {
    UnsetVariable(kTempVariable);
  }
  // The overloads taking an error_code do not report file errors by throwing, which a destructor
  // must not let escape.
  std::error_code ignored;
  // Directories made read-only by a test must be writable to be removed.
  for (auto it = fs::recursive_directory_iterator(m_root, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Permissions are added before the iterator moves on, because it opens a directory only when
    // it steps into it. Links are left out since fs::permissions follows them and could change a
    // directory outside the sandbox.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(m_root, ignored);
}

std::string ArchiveSandbox::Path(const std::string& relative) const {
  return relative.empty() ? m_root : m_root + platform::kPathSeparator + relative;
}

std::string ArchiveSandbox::BundlePath() const {
  char path[kBundlePathSize];
  EXPECT_TRUE(GetBundlePath(path));
  return path;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  // ASSERT_ returns from this helper only; the calling test runs on with the failure recorded.
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  // Buffered bytes may reach the disk only here, so the close has to be checked as well as the
  // write.
  ASSERT_EQ(std::fclose(file), 0);
}

std::optional<std::string> ReadBytes(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as present.
  return fs::exists(fs::symlink_status(path, ignored));
}

void MakeDirectory(const std::string& path) { fs::create_directories(path); }

// Through the narrow listing, so that names come back as the system's bytes
// (GBK on Windows) and not in std::filesystem's encoding.
std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  platform::FindEntry entry;
  const std::string pattern = dir + platform::kPathSeparator + platform::kAllEntries;
  const platform::FindHandle find = platform::FindFirst(pattern.c_str(), &entry);
  if (find == platform::kFindFailed) return names;
  // FindFirst has already filled entry, so the first name is taken before FindNext is called.
  do {
    const std::string name = entry.name;
    if (name != "." && name != "..") names.push_back(name);
  } while (platform::FindNext(find, &entry) == 0);
  platform::FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

std::string MixedBytes(size_t size, uint32_t seed) {
  std::string bytes;
  bytes.reserve(size);
  uint32_t state = seed;
  while (bytes.size() < size) {
    const uint32_t kind = Next(state) % 4;
    const size_t length = 1 + Next(state) % 300;
    if (kind == 0) {
      bytes.append(length, static_cast<char>(Next(state)));
    } else if (kind == 1 && bytes.size() > 16) {
      const size_t from = Next(state) % (bytes.size() - 8);
      // The size grows with each byte added, so the index comes to from + i and the copy may
      // overlap its own output. With from 9 bytes before the end and length 20, byte 9 repeats the
      // first byte copied, giving a pattern of period 9.
      for (size_t i = 0; i < length; ++i) bytes += bytes[from + i % (bytes.size() - from)];
    } else if (kind == 2) {
      const char* words = "ledger account voucher 凭证 科目 余额 ";
      bytes.append(words);
    } else {
      for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(Next(state));
    }
  }
  // The last piece usually overshoots; this cuts it to the exact size.
  bytes.resize(size);
  return bytes;
}

std::string NoiseBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const auto c = static_cast<char>(random());
    // Drops a byte that would make a third equal one in a row; the loop then draws another. The
    // output of std::mt19937 is fixed by the standard, so a seed gives the same bytes on each
    // platform.
    if (bytes.size() >= 2 && bytes[bytes.size() - 1] == c && bytes[bytes.size() - 2] == c) continue;
    bytes += c;
  }
  return bytes;
}

VolumeLayout ReadVolumeLayout(const std::string& path) {
  VolumeLayout layout;
  const std::optional<std::string> bytes = ReadBytes(path);
  if (!bytes) {
    ADD_FAILURE() << "no volume " << path;
    return layout;
  }
  layout.fileSize = bytes->size();
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>((*bytes)[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
  };
  // A file shorter than the header comes back with headerComplete false and the header fields at
  // 0.
  if (bytes->size() < 12) return layout;
  layout.headerComplete = true;
  layout.moreVolumes = le32(0);
  layout.volumeNumber = le32(4);
  layout.totalSize = le32(8);
  size_t at = 12;
  while (at + 4 <= bytes->size()) {
    const int32_t length = le32(at);
    // The sign is tested first, because a negative length cast to size_t would become huge.
    // Records found before the bad one stay in recordLengths.
    if (length <= 0 || at + 4 + static_cast<size_t>(length) > bytes->size()) {
      layout.recordsComplete = false;
      return layout;
    }
    layout.recordLengths.push_back(length);
    at += 4 + static_cast<size_t>(length);
  }
  // Fewer than 4 leftover bytes also end the loop. One 4-byte record makes a 20-byte file and at
  // stops at 20; with 2 stray bytes the size is 22, so the records are not complete.
  layout.recordsComplete = at == bytes->size();
  return layout;
}

std::vector<std::string> VolumeNames(const std::string& base, int count) {
  std::vector<std::string> names;
  std::string name = base + ".VXC";
  for (int n = 1; n <= count; ++n) {
    names.push_back(name);
    std::vector<char> next(name.size() + 8);
    // Each name is derived from the one before it and its number n, so the names have to be made
    // in order from volume 1.
    NextVolumeName(name.c_str(), n, next.data());
    name = next.data();
  }
  return names;
}

void PatchLe32(const std::string& path, long offset, int32_t value) {
  // "r+b" keeps the rest of the file and needs it to exist; "wb" would empty it.
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << path;
  const auto v = static_cast<uint32_t>(value);
  const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  ASSERT_EQ(std::fseek(file, offset, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(bytes, 1, 4, file), 4u);
  ASSERT_EQ(std::fclose(file), 0);
}

void Truncate(const std::string& path, size_t size) { fs::resize_file(path, size); }

ArchiveStorage& TestStorage() {
  // Never deleted, so the storage stays valid for code that runs during process exit.
  static ArchiveStorage* const storage = new ArchiveStorage;
  return *storage;
}

ArchiveContext TestContext() { return {TestStorage(), BoundEvents(), Progress()}; }

std::string TestDataDir() {
  const char* dir = std::getenv("VAMOR_TEST_DATA");
  return dir ? dir : "tests/data";
}

std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // directory_iterator gives no particular order; sorting makes runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vamor::test
