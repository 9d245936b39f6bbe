// A model of the restore reader, written from the volume format: the volumes
// read in order, every record expanded by the reference decoder. Shared by
// the restore target and the targets that read sets in other ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace vamor::fuzz {

// The names of the first count volumes of base, by the writer's own rule.
std::vector<std::string> ArchiveVolumeNames(const std::string& base, size_t count);

// What stands around the read: the archive on drive A: (disk prompts), an
// existing target in mode 0 and the answer to the overwrite question, a
// target that cannot be created, directory mode (the stream must be a
// bundle that walks whole).
struct ReadConditions {
  bool directory = false;
  bool floppy = false;
  bool existingTarget = false;
  int answer = kIdYes;
  bool targetRefused = false;
};

using Message = std::pair<std::string, std::string>;  // text, caption

// What the reader must do with the set of these volumes (and no others):
// its result before any unpacking, the bytes it wrote to its target
// (nullopt: no target was created), its messages and percentages.
struct ReadModel {
  int result = 0;
  std::optional<Bytes> written;
  std::vector<Message> messages;
  std::vector<int> percents;
};

ReadModel ModelRead(const std::vector<Bytes>& volumes, const ReadConditions& conditions);

// True when the bundle, read from FileSize to FileSize (84-byte headers, no
// negative size), ends exactly at its end.
bool BundleWalksWhole(const Bytes& bundle);

}  // namespace vamor::fuzz
