// A folder of the test's own with files of known bytes, and the few
// operations the recovery tests damage them with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recovery/gf16.h"
#include "recovery/par2_format.h"
#include "recovery/protect.h"

namespace vamor::recovery::testing {

using Bytes = std::vector<uint8_t>;

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Bytes that differ from slice to slice and file to file.
Bytes PatternBytes(size_t size, uint32_t seed);
Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// Every regular file of the folder with its bytes, by name.
std::vector<std::pair<std::string, Bytes>> Snapshot(const std::filesystem::path& folder);

// Runs a shell command; its exit status, its output (both streams) in *output.
int RunShell(const std::string& command, std::string* output);

// The .par2 files beside index (BASE.par2), the index first.
std::vector<std::filesystem::path> Par2FilesOf(const std::filesystem::path& index);

}  // namespace vamor::recovery::testing
