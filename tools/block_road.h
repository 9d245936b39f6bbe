// How vamor runs the core's block road: --threads workers (default: the
// online CPUs, as parallel compressors do; 1: the serial road, every block
// on the calling thread) and stdio buffers of 64 KiB for the source, the
// volumes and the target.
#pragma once

#include <CLI/CLI.hpp>

#include "archive/archive_state.h"

namespace vamor::cli {

constexpr size_t kStreamBufferSize = 64 * 1024;

// The online CPUs, at least 1.
int OnlineCpus();

// --threads N, 1 or more; *threads starts as OnlineCpus().
void AddThreadsOption(CLI::App* command, int* threads);

// The context of one call with vamor's settings.
inline ArchiveContext RoadContext(ArchiveStorage& storage, MessageSink& messages, ProgressUi& progress,
                                  int threads) {
  return ArchiveContext{storage, messages, progress, threads, nullptr, kStreamBufferSize};
}

}  // namespace vamor::cli
