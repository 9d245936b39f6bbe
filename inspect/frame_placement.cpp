/*
 * Works out where the frames between gaps of unknown size belong in the stream, then presents them
 * as one frame. HeaderMatcher collects votes during a first walk, PlaceFrames turns them into
 * start offsets, and those offsets drive both JoinFrames, for the layout, and FrameJoiner, for the
 * bytes of a further walk. The two must be given the same starts, or layout and bytes disagree.
 */
#include "inspect/frame_placement.h"

#include "archive/bundle_format.h"
#include "codec/codec.h"

namespace vamor {
namespace {

constexpr int64_t kHeader = kBundleEntryHeaderSize;

}  // namespace

HeaderMatcher::HeaderMatcher(const StreamLayout& layout, const std::vector<KnownMember>& members)
    : m_layout(layout), m_votes(layout.frames.size()) {
  int64_t at = 0;
  for (const KnownMember& m : members) {
    // An unknown size leaves the later offsets unknown too. The emptied table makes Scanned false,
    // so no votes are cast.
    if (m.size < 0) {
      m_bySize.clear();
      return;
    }
    // Sizes 100 and 50 put the headers at 0 and 184; an unnamed member still moves at. The table
    // points into members, which must outlive the matcher's scanning.
    if (m.named) m_bySize[m.size].emplace_back(at, &m);
    at += kHeader + m.size;
  }
}

bool HeaderMatcher::Scanned() const {
  return !m_bySize.empty() && m_frame > 0 && m_frame + 1 < m_layout.frames.size();
}

void HeaderMatcher::Block(const uint8_t* data, int size) {
  if (!Scanned()) {
    m_position += size;
    return;
  }
  m_tail.insert(m_tail.end(), data, data + size);
  m_position += size;
  Examine();
}

void HeaderMatcher::Lost(int64_t size) {
  // A header cannot be pieced together across lost bytes.
  m_tail.clear();
  if (size == kUnknownSize) {
    ++m_frame;
    m_position = 0;
  } else {
    m_position += size;
  }
}

void HeaderMatcher::Examine() {
  const int64_t start = m_position - static_cast<int64_t>(m_tail.size());
  size_t i = 0;
  std::map<int64_t, int>& votes = m_votes[m_frame];
  for (; i + kHeader <= m_tail.size(); ++i) {
    const uint8_t* header = m_tail.data() + i;
    const auto it = m_bySize.find(BundleEntryFileSize(header));
    if (it == m_bySize.end() || !IsCleanNameField(header + 4)) continue;
    const std::string name = BundleNameFromField(header + 4);
    for (const auto& [offset, member] : it->second) {
      // A header known to lie at 5000 in the stream and found 1000 bytes into the frame votes for
      // a start at 4000.
      if (member->name == name) ++votes[offset - (start + static_cast<int64_t>(i))];
    }
  }
  // The last 83 bytes or fewer stay, so a header split between two blocks is still found and no
  // position is examined twice.
  m_tail.erase(m_tail.begin(), m_tail.begin() + static_cast<std::ptrdiff_t>(i));
}

std::vector<int64_t> PlaceFrames(const StreamLayout& layout, const std::vector<KnownMember>& members,
                                 const std::vector<std::map<int64_t, int>>& votes, int64_t totalSize) {
  const size_t n = layout.frames.size();
  if (n < 2 || votes.size() != n) return {};
  int64_t total = 0;
  for (const KnownMember& m : members) {
    if (m.size < 0) return {};
    total += kHeader + m.size;
  }
  if (totalSize >= 0 && totalSize != total) return {};
  const int64_t lastStart = total - layout.frames.back().length;
  if (lastStart < layout.frames[0].length || lastStart % codec::kMaxBlockSize != 0) return {};

  std::vector<int64_t> starts(n, kFrameNotPlaced);
  starts[0] = 0;
  starts[n - 1] = lastStart;
  int64_t placedEnd = layout.frames[0].length;
  // Frames are settled from left to right, each between the last one placed and the final frame.
  // One given up leaves placedEnd where it was.
  for (size_t i = 1; i + 1 < n; ++i) {
    const int64_t length = layout.frames[i].length;
    int64_t best = kFrameNotPlaced;
    int most = 0;
    bool tie = false;
    for (const auto& [start, count] : votes[i]) {
      if (start < placedEnd || start + length > lastStart || start % codec::kMaxBlockSize != 0) continue;
      if (count > most) {
        best = start;
        most = count;
        tie = false;
      } else if (count == most) {
        // Two places with 3 votes each tie and the frame is given up, unless a later place with 4
        // clears the tie.
        tie = true;
      }
    }
    if (best == kFrameNotPlaced || tie) continue;
    starts[i] = best;
    placedEnd = best + length;
  }
  return starts;
}

StreamLayout JoinFrames(const StreamLayout& layout, const std::vector<int64_t>& starts) {
  StreamLayout joined;
  joined.problems = layout.problems;
  joined.frames.emplace_back();
  StreamFrame& into = joined.frames.back();
  for (size_t i = 0; i < layout.frames.size() && i < starts.size(); ++i) {
    if (starts[i] == kFrameNotPlaced) continue;
    const StreamFrame& f = layout.frames[i];
    // A frame ending at 100 followed by one placed at 300 records 100 to 300 as lost.
    if (starts[i] > into.length) into.lost.emplace_back(into.length, starts[i]);
    into.length = starts[i];
    into.Append(f);
  }
  return joined;
}

void FrameJoiner::Block(const uint8_t* data, int size) {
  if (!Placed()) return;
  m_inner.Block(data, size);
  m_position += size;
}

void FrameJoiner::Lost(int64_t size) {
  if (size != kUnknownSize) {
    if (!Placed()) return;
    m_inner.Lost(size);
    m_position += size;
    return;
  }
  ++m_frame;
  if (!Placed() || m_starts[m_frame] <= m_position) return;
  // m_position stands still during a frame given up, so this one loss covers that frame and the
  // gaps on both sides.
  m_inner.Lost(m_starts[m_frame] - m_position);
  m_position = m_starts[m_frame];
}

}  // namespace vamor
