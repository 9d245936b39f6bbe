#include "tools/road_settings.h"

#include <algorithm>
#include <string>
#include <thread>

namespace vamor::cli {

int OnlineCpus() {
  const unsigned cpus = std::thread::hardware_concurrency();
  return cpus > 0 ? static_cast<int>(cpus) : 1;
}

// Of a backup's CPU time, measured on 256 MiB of mixed files: coding about
// 2.4 s, reading the source and writing the volumes about 0.35 s, and the
// manifest's SHA-256 of the stream, the members and the volumes about
// 0.6 s. With a coder on every CPU the others wait for the CPU and the
// ordered writer waits for them: on 15 CPUs 13 coders back up faster than
// 15, and with the manifest 11 faster than 15 (docs/PERFORMANCE.md).
constexpr int kCodingPercent = 87;          // 2.4 of 2.75
constexpr int kCodingPercentSealed = 72;    // 2.4 of 3.35

int BackupCoders(int cpus, bool manifest) {
  const int percent = manifest ? kCodingPercentSealed : kCodingPercent;
  const int coders = (cpus * percent + 50) / 100;
  return std::max(coders, std::min(cpus, 2));
}

namespace {

void AddThreads(CLI::App* command, int* threads, const std::string& help) {
  command->add_option("--threads", *threads, help)->option_text("N")->check(CLI::Range(1, 1024));
}

}  // namespace

void AddBackupThreadsOption(CLI::App* command, int* threads) {
  *threads = 0;
  const int cpus = OnlineCpus();
  AddThreads(command, threads,
             "blocks coded at once, each on a thread of its own (default: the online CPUs less the share that "
             "reading, writing and the manifest's checksums take, " +
                 std::to_string(BackupCoders(cpus, true)) + " here, " + std::to_string(BackupCoders(cpus, false)) +
                 " with --no-manifest; 1: all on one thread); the volumes are the same");
}

void AddThreadsOption(CLI::App* command, int* threads) {
  *threads = OnlineCpus();
  AddThreads(command, threads,
             "blocks coded or expanded at once, each on a thread of its own (default: the online CPUs, " +
                 std::to_string(*threads) + " here; 1: all on one thread); the volumes are the same");
}

}  // namespace vamor::cli
