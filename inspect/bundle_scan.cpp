/*
 * Follows the chain of entry headers through a stream that arrives in pieces of any size, jumping
 * over the data between them. Feed gathers the next header across calls, HeaderComplete turns it
 * into an entry and moves m_nextHeader to that entry's end, and Finish judges the stream by where
 * the chain stopped. The pieces must come in stream order with nothing left out.
 */
#include "inspect/bundle_scan.h"

#include <cstring>
#include <utility>

namespace vamor {

void BundleScanner::Feed(const uint8_t* data, size_t size) {
  const int64_t end = m_position + static_cast<int64_t>(size);
  while (!m_broken && m_nextHeader < end) {
    const int64_t from = m_nextHeader + m_headerBytes;
    if (from >= end) break;
    // from never lies before m_position: a header gathered in part resumes at the first byte of
    // this piece, and skip is then 0.
    const auto skip = static_cast<size_t>(from - m_position);
    const size_t wanted = static_cast<size_t>(kBundleEntryHeaderSize - m_headerBytes);
    const size_t take = size - skip < wanted ? size - skip : wanted;
    std::memcpy(m_header + m_headerBytes, data + skip, take);
    m_headerBytes += static_cast<int>(take);
    if (m_headerBytes < kBundleEntryHeaderSize) break;
    HeaderComplete();
  }
  m_position = end;
}

void BundleScanner::HeaderComplete() {
  BundleEntryHeader header = DecodeBundleEntryHeader(m_header);
  BundleEntryInfo entry;
  entry.offset = m_nextHeader;
  entry.size = header.fileSize;
  entry.field = std::move(header.field);
  entry.name = std::move(header.name);
  m_headerBytes = 0;
  // A negative size would move m_nextHeader backwards, so the chain ends here and the entry is not
  // listed.
  if (entry.size < 0) {
    m_broken = true;
    m_breakOffset = entry.offset;
    m_breakDetail = "entry " + std::to_string(m_entries.size() + 1) + " has a negative FileSize " +
                    std::to_string(entry.size);
    return;
  }
  if (!IsCleanNameField(m_header + 4)) m_allClean = false;
  m_nextHeader = entry.End();
  m_entries.push_back(entry);
}

bool BundleScanner::CanEndAt(int64_t size) const {
  if (m_broken || m_position > size || m_nextHeader > size) return false;
  const int64_t left = size - m_nextHeader;
  // With 84-byte headers and the next one due at 100, a size of 100 or 184 passes and 150 does
  // not.
  return left == 0 || left >= kBundleEntryHeaderSize;
}

StreamKind BundleScanner::Finish() {
  if (m_position == 0) return StreamKind::kEmpty;
  if (!m_broken && m_headerBytes == 0 && m_nextHeader == m_position) return StreamKind::kBundle;
  // A single file may begin with bytes that read as one entry header; a
  // bundle cut short shows whole, clean entries before the break.
  const size_t whole = m_entries.size() - (m_broken || m_headerBytes > 0 ? 0 : 1);
  // If the third of three entries runs past the end, whole is 2 and the bundle counts as damaged;
  // a lone overrunning entry gives 0 and reads as a single file.
  if (!m_allClean || whole == 0 || m_entries.empty()) return StreamKind::kSingleFile;
  if (m_broken) return StreamKind::kDamagedBundle;
  if (m_headerBytes > 0) {
    m_breakOffset = m_nextHeader;
    m_breakDetail = "the stream ends " + std::to_string(m_headerBytes) + " bytes into the header of entry " +
                    std::to_string(m_entries.size() + 1);
  } else {
    const BundleEntryInfo& last = m_entries.back();
    m_breakOffset = last.offset;
    m_breakDetail = "bundle entry " + std::to_string(m_entries.size()) + " claims " + std::to_string(last.size) +
                    " bytes, only " + std::to_string(m_position - last.DataOffset()) + " follow";
  }
  return StreamKind::kDamagedBundle;
}

}  // namespace vamor
