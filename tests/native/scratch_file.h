// A file of the test's own in the temporary directory (its name carries the
// process id, as builds run side by side), removed when the test
// is done: open for writing and reading back, or read-only so that every
// write to it falls short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define VAMOR_TEST_PID _getpid()
#else
#include <unistd.h>
#define VAMOR_TEST_PID getpid()
#endif

class ScratchFile {
 public:
  enum Mode { kReadWrite, kReadOnly };

  explicit ScratchFile(const std::string& name, Mode mode = kReadWrite)
      : path_(std::filesystem::temp_directory_path() / ("vamor-" + name + "-" + std::to_string(VAMOR_TEST_PID) + ".tmp")) {
    file_ = std::fopen(path_.string().c_str(), "w+b");
    if (file_ && mode == kReadOnly) {
      std::fclose(file_);
      file_ = std::fopen(path_.string().c_str(), "rb");
    }
  }
  ~ScratchFile() {
    if (file_) std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  FILE* get() const { return file_; }

  // Everything written so far; the position is left at the end.
  std::vector<uint8_t> Contents() const {
    std::vector<uint8_t> bytes;
    std::fflush(file_);
    std::rewind(file_);
    int c;
    while ((c = std::fgetc(file_)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fseek(file_, 0, SEEK_END);
    return bytes;
  }

 private:
  std::filesystem::path path_;
  FILE* file_ = nullptr;
};
