// What a file operation of the layer failed on, kept as data: what was
// being done, on which path, and what the system said. The layer never
// prints; the commands word the failure.
#pragma once

#include <string>
#include <system_error>

namespace vamor::fileio {

struct FileError {
  std::string doing;     // "create", "move", "list", "read", "write", ...
  std::string path;      // the path it was done on
  std::error_code code;  // what the system said

  bool failed() const { return static_cast<bool>(code); }
  // The system's own words ("No space left on device").
  std::string reason() const { return code.message(); }
};

// The error of the last failed system call (errno).
std::error_code LastError();

}  // namespace vamor::fileio
