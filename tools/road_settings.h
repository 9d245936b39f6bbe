// How vamor runs the core's block road: --threads workers (1: the serial
// road, every block on the calling thread) and stdio buffers of 64 KiB for
// the source, the volumes and the target. Reading a set, the default is the
// online CPUs. A backup's default leaves the road's other busy threads
// their share of the CPUs: the reader and the writer, and the hashing of
// the checksum manifest.
#pragma once

#include <CLI/CLI.hpp>

#include "archive/archive_state.h"

namespace vamor::cli {

constexpr size_t kStreamBufferSize = 64 * 1024;

// The online CPUs, at least 1.
int OnlineCpus();

// --threads N, 1 or more; *threads starts as OnlineCpus().
void AddThreadsOption(CLI::App* command, int* threads);

// The coders a backup runs by default on cpus online CPUs, with or without
// the manifest's hashing beside them: never fewer than two where there are
// two CPUs.
int BackupCoders(int cpus, bool manifest);

// --threads N for backup; *threads stays 0 unless given, for BackupThreads.
void AddBackupThreadsOption(CLI::App* command, int* threads);
// The coders of a backup: asked, or without --threads the default.
inline int BackupThreads(int asked, bool manifest) {
  return asked > 0 ? asked : BackupCoders(OnlineCpus(), manifest);
}

// The context of one call with vamor's settings.
inline ArchiveContext RoadContext(ArchiveStorage& storage, ArchiveEvents& events, ProgressUi& progress,
                                  int threads) {
  return ArchiveContext{storage, events, progress, threads, nullptr, kStreamBufferSize};
}

}  // namespace vamor::cli
