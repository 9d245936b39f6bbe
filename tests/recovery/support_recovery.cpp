/*
 * Gives a test a directory under the system's temporary path, fills files with repeatable bytes
 * and reads them back for comparison. The helpers keep no state between calls; what they share is
 * the folder on disk. A file that cannot be opened reads as empty, so whether it exists has to be
 * asked separately.
 */
#include "tests/recovery/support_recovery.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace vamor::recovery::testing {

namespace fs = std::filesystem;

// The process id keeps parallel test processes apart; within one process, two folders alive
// together need different names. Leftovers of an earlier run are removed first.
ScratchFolder::ScratchFolder(const std::string& name)
    : m_path(fs::temp_directory_path() / ("vamor-recovery-" + name + "-" + std::to_string(getpid()))) {
  fs::remove_all(m_path);
  fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
  // The overload with an error code does not throw on a failed removal, which in a destructor
  // would end the program.
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
}

Bytes PatternBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  // The shifts below map zero to zero, so a start value of 0 would give only zero bytes; from any
  // other value they never reach it.
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<uint8_t>(x >> 7);
  }
  return bytes;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::pair<std::string, Bytes>> Snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, Bytes>> all;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) all.emplace_back(e.path().filename().string(), ReadBytes(e.path()));
  }
  // Directory order is unspecified; sorted by name, two snapshots can be compared with ==.
  std::sort(all.begin(), all.end());
  return all;
}

int RunShell(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer{};
  output->clear();
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output->append(buffer.data(), n);
  const int status = pclose(pipe);
  // -1 stands for a shell that did not exit normally, as well as for a pipe that could not be
  // opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<fs::path> Par2FilesOf(const fs::path& index) {
  std::vector<fs::path> files{index};
  std::string base = index.filename().string();
  // Cuts off ".par2", so index must end in it: SET.par2 gives SET, and names from SET.vol up to
  // .par2 are taken.
  base.resize(base.size() - 5);
  std::vector<fs::path> volumes;
  for (const auto& e : fs::directory_iterator(index.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind(base + ".vol", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".par2") == 0) {
      volumes.push_back(e.path());
    }
  }
  std::sort(volumes.begin(), volumes.end());
  files.insert(files.end(), volumes.begin(), volumes.end());
  return files;
}

}  // namespace vamor::recovery::testing
