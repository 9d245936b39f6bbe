// Files for the archive tests: a sandbox directory of the test's own (with
// the temporary directory pointed into it, so that the bundle is the test's
// too), byte helpers, and a reader of volume files that checks their layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_state.h"

namespace vamor::test {

// The storage of the archive calls of the tests (one test runs at a time).
ArchiveStorage& TestStorage();
// A call in TestStorage() whose events are the boxes of the message sink
// bound for the process (a ScriptedUi) and whose progress is the bound window.
ArchiveContext TestContext();

class ArchiveSandbox {
 public:
  ArchiveSandbox();
  ~ArchiveSandbox();
  ArchiveSandbox(const ArchiveSandbox&) = delete;
  ArchiveSandbox& operator=(const ArchiveSandbox&) = delete;

  // root + separator + relative ("" gives the root itself).
  std::string Path(const std::string& relative = "") const;
  // Where the writer and the reader put the bundle.
  std::string BundlePath() const;

 private:
  std::string m_root;
  std::optional<std::string> m_oldTemp;
};

void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes, or nothing when it cannot be opened.
std::optional<std::string> ReadBytes(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirectory(const std::string& path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListNames(const std::string& dir);

// The reference sets' folder: $VAMOR_TEST_DATA, or tests/data.
std::string TestDataDir();
// The regular files of a corpus folder, in name order (none when it is
// missing).
std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& dir);

// Bytes with runs, repeats and noise mixed, the same for the same seed.
std::string MixedBytes(size_t size, uint32_t seed);
// Bytes with no run of three and almost no repeat: they barely compress.
std::string NoiseBytes(size_t size, uint32_t seed);

// A volume file taken apart.
struct VolumeLayout {
  bool headerComplete = false;
  int32_t moreVolumes = 0;
  int32_t volumeNumber = 0;
  int32_t totalSize = 0;
  std::vector<int32_t> recordLengths;
  bool recordsComplete = true;  // false when the file ends inside a record
  size_t fileSize = 0;
};
VolumeLayout ReadVolumeLayout(const std::string& path);

// The names of volumes 1 to count of the set with this base path.
std::vector<std::string> VolumeNames(const std::string& base, int count);

// Overwrites 4 bytes at offset with value (little-endian).
void PatchLe32(const std::string& path, long offset, int32_t value);
// Cuts the file to size bytes.
void Truncate(const std::string& path, size_t size);

}  // namespace vamor::test
