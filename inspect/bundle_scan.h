// Telling a bundle from a single file by parsing the stream as one, a block
// at a time: a bundle is a chain of BundleEntry records whose sizes lead
// exactly to the stream's end. Nothing of the stream is kept but the entry
// headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/bundle_format.h"

namespace vamor {

struct BundleEntryInfo {
  int64_t offset = 0;   // of the entry's header in the stream
  int32_t size = 0;     // FileSize
  std::string field;    // the 80 bytes of FileName as stored
  std::string name;     // as the reader takes it: up to a NUL, trimmed

  int64_t DataOffset() const { return offset + kBundleEntryHeaderSize; }
  int64_t End() const { return DataOffset() + size; }
};

enum class StreamKind {
  kEmpty,          // no bytes at all
  kBundle,         // entries lead exactly to the end
  kSingleFile,     // does not parse as a bundle
  kDamagedBundle,  // whole entries first, then one that runs past the end
};

class BundleScanner {
 public:
  void Feed(const uint8_t* data, size_t size);
  // After the last byte.
  StreamKind Finish();
  // Whether a stream of size bytes, whose start is what was fed so far, can
  // still read as a bundle (or be empty) once its last byte is fed: no
  // negative FileSize, no entry that runs past size, and room for a whole
  // header where the next one begins unless the last entry ends at size.
  bool CanEndAt(int64_t size) const;

  const std::vector<BundleEntryInfo>& entries() const { return m_entries; }
  int64_t streamSize() const { return m_position; }
  // kDamagedBundle: where the chain breaks and how.
  int64_t breakOffset() const { return m_breakOffset; }
  const std::string& breakDetail() const { return m_breakDetail; }

 private:
  void HeaderComplete();

  std::vector<BundleEntryInfo> m_entries;
  int64_t m_position = 0;    // bytes fed so far
  int64_t m_nextHeader = 0;  // stream offset of the next entry's header
  uint8_t m_header[kBundleEntryHeaderSize] = {};
  int m_headerBytes = 0;     // of the header being gathered
  bool m_broken = false;     // a negative FileSize ended the chain
  bool m_allClean = true;    // every header so far has a clean name field
  int64_t m_breakOffset = -1;
  std::string m_breakDetail;
};

}  // namespace vamor
