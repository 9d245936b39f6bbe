// Runs a fuzz target over files without libFuzzer: every argument is a file
// or a directory (all files below it, in name order; a directory that does
// not exist is passed over). Fails when an input trips a check (the target
// aborts) or when no input was found at all.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadInput(const fs::path& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
    std::exit(2);
  }
  uint8_t buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

void Collect(const fs::path& path, std::vector<fs::path>* inputs) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) {
    inputs->push_back(path);
    return;
  }
  if (!fs::is_directory(path, error)) return;
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
    if (entry.is_regular_file(error) && entry.path().filename().string()[0] != '.') found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  inputs->insert(inputs->end(), found.begin(), found.end());
}

// What libFuzzer enforces with -rss_limit_mb and -timeout, so that an input
// that once took gigabytes or minutes fails here too. ASan reserves far
// more address space than it uses: no memory limit under it.
void LimitResources() {
#ifndef _WIN32
#if !defined(__SANITIZE_ADDRESS__)
  const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
  setrlimit(RLIMIT_AS, &memory);
#endif
#endif
}

void StartClock() {
#ifndef _WIN32
  alarm(30);  // SIGALRM ends the replay
#endif
}

}  // namespace

int main(int argc, char** argv) {
  LimitResources();
  // Collected first: a target may change directory when it starts.
  std::vector<fs::path> inputs;
  for (int k = 1; k < argc; ++k) Collect(fs::absolute(argv[k]), &inputs);
  LLVMFuzzerInitialize(&argc, &argv);
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs found\n");
    return 2;
  }
  for (const fs::path& path : inputs) {
    const std::vector<uint8_t> bytes = ReadInput(path);
    // A copy of exactly the input's size, so that ASan sees any overrun.
    std::vector<uint8_t> exact(bytes);
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.string().c_str(), exact.size());
    StartClock();
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  }
  std::printf("replay: %zu inputs, no check failed\n", inputs.size());
  return 0;
}
