// Where the files of a set go: the target that creates them, and the
// outcome of each entry handed to it. Implemented by the directory target
// (vamor extract and restore) and by the target held to a manifest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vamor {

// What a file had when it was backed up, as far as the set's manifest
// records it: its permission bits (those of chmod, setuid, setgid and
// sticky included) and its modification time in whole seconds since 1970.
struct FileAttributes {
  std::optional<unsigned> mode;
  std::optional<int64_t> mtime;

  bool operator==(const FileAttributes& other) const { return mode == other.mode && mtime == other.mtime; }
  bool operator!=(const FileAttributes& other) const { return !(*this == other); }
};

class ExtractTarget {
 public:
  virtual ~ExtractTarget() = default;
  // Starts the file of one entry (gbkName is empty for a single-file
  // archive). False, with why, when it cannot or must not be created.
  virtual bool Begin(const std::string& gbkName, std::string* why) = 0;
  virtual bool Write(const uint8_t* data, size_t size, std::string* why) = 0;
  // What the file begun last had when it was backed up, for the target to
  // give it when it is put in place (between Begin and Commit; a target
  // that keeps no such things ignores it).
  virtual void Keep(const FileAttributes&) {}
  // The file is whole: puts it in place under its name.
  virtual bool Commit(std::string* why) = 0;
  // The file is not whole: removes what Begin made.
  virtual void Abandon() = 0;

  // A file whose writing the target finished off the calling thread and
  // that failed there: which Begin it was (0 for the first call), and why.
  struct LateFailure {
    size_t begun = 0;
    std::string why;
  };
  // Waits for the files still being written; those that did not become
  // whole, in the order begun. Nothing for a target that writes each file
  // before Commit returns.
  virtual std::vector<LateFailure> Settle() { return {}; }
};

enum class EntryOutcome {
  kWritten,
  kLost,        // not whole in the set
  kUnsafeName,  // would name something other than a plain file of the target
  kRefused,     // the target declined or failed (exists, cannot be created, ...)
};

struct ExtractedEntry {
  std::string name;  // GBK, as the reader takes it
  int64_t size = 0;
  EntryOutcome outcome = EntryOutcome::kLost;
  std::string why;
};

struct ExtractionReport {
  std::vector<ExtractedEntry> entries;  // single file: one, with an empty name
  bool AllWritten() const {
    return std::all_of(entries.begin(), entries.end(),
                       [](const ExtractedEntry& e) { return e.outcome == EntryOutcome::kWritten; });
  }
};

}  // namespace vamor
