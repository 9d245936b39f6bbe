/*
 * Finds the machine's CPU count and offers it as the default of --threads, which parsing then
 * overwrites.
 */
#include "tools/block_road.h"

#include <string>
#include <thread>

namespace vamor::cli {

int OnlineCpus() {
  const unsigned cpus = std::thread::hardware_concurrency();
  // The standard lets hardware_concurrency() return 0 when the count is unknown; that becomes one
  // thread.
  return cpus > 0 ? static_cast<int>(cpus) : 1;
}

// CLI11 keeps a reference to *threads and writes it during parsing, so it must outlive the parse.
void AddThreadsOption(CLI::App* command, int* threads) {
  *threads = OnlineCpus();
  command
      ->add_option("--threads", *threads,
                   "blocks coded or expanded at once, each on a thread of its own (default: the online CPUs, " +
                       std::to_string(OnlineCpus()) + " here; 1: all on one thread); the volumes are the same")
      ->option_text("N")
      ->check(CLI::Range(1, 1024));
}

}  // namespace vamor::cli
