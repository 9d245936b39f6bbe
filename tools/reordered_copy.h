// Restore of a set whose volume files were swapped or renamed: the DLL's
// reader takes the volumes by their names, so when the headers place them
// otherwise, and that is certain, they are read from links in staging
// named for the places their headers give; the set is left as it is.
#pragma once

#include <cstdint>
#include <string>

#include "fileio/staging.h"

namespace vamor::cli {

class ReorderedCopy {
 public:
  // Looks at the headers of the set at base. When a file named for one
  // place holds another, every place has a file whose own header names it
  // and (with a manifest that can be read) whose checksum is the one the
  // manifest's line for that place records: makes the copy and says which
  // file held which volume. When that is not certain nothing is done and
  // the set is read as it is (and refused by the reader).
  // True when the copy was made. claimed: the place a header the reader
  // refused names; nothing is opened unless a file is named for it.
  bool Prepare(const char* command, const std::string& base, int64_t claimed);
  // The set to read: the copy once made, else the set.
  const std::string& base() const { return m_base; }
  bool made() const { return m_made; }

 private:
  fileio::ScratchFolder m_copy;
  std::string m_base;
  bool m_made = false;
};

}  // namespace vamor::cli
