/*
 * Notes where a walk's stream is known, and joins its frames once the gaps between them have
 * sizes. During the walk LayoutRecorder lengthens the last frame and opens another at each loss of
 * unknown size. Afterwards GapSizes derives a single gap from the total, and WithGapSizes lays the
 * frames end to end with it.
 */
#include "inspect/stream_layout.h"

#include "codec/codec.h"

namespace vamor {

bool StreamFrame::Known(int64_t from, int64_t to) const {
  if (from < 0 || to > length) return false;
  for (const auto& [lostFrom, lostTo] : lost) {
    // Both ranges are half-open, so a loss of [4096, 8192) leaves [0, 4096) known.
    if (lostFrom < to && from < lostTo) return false;
  }
  return true;
}

void LayoutRecorder::Lost(int64_t size) {
  if (size == kUnknownSize) {
    m_layout.frames.emplace_back();
    return;
  }
  StreamFrame& frame = m_layout.frames.back();
  if (!frame.lost.empty() && frame.lost.back().second == frame.length) {
    frame.lost.back().second += size;
  } else {
    frame.lost.emplace_back(frame.length, frame.length + size);
  }
  frame.length += size;
}

std::vector<int64_t> GapSizes(const StreamLayout& layout, int64_t totalSize) {
  if (layout.frames.size() != 2 || totalSize < 0) return {};
  const StreamFrame& before = layout.frames[0];
  const StreamFrame& after = layout.frames[1];
  // A gap that runs to the end leaves nothing after it to find again.
  if (after.length == 0) return {};
  // With 4096-byte blocks, a total of 20000 around frames of 8192 and 3616 leaves 8192, two whole
  // blocks.
  const int64_t gap = totalSize - before.length - after.length;
  if (gap < 0 || before.length % codec::kMaxBlockSize != 0 || gap % codec::kMaxBlockSize != 0) return {};
  return {gap};
}

void StreamFrame::Append(const StreamFrame& next) {
  for (const auto& [from, to] : next.lost) {
    if (!lost.empty() && lost.back().second == length + from) {
      lost.back().second = length + to;
    } else {
      lost.emplace_back(length + from, length + to);
    }
  }
  length += next.length;
}

StreamLayout WithGapSizes(const StreamLayout& layout, const std::vector<int64_t>& sizes) {
  StreamLayout sized;
  sized.problems = layout.problems;
  sized.frames.emplace_back();
  for (size_t i = 0; i < layout.frames.size(); ++i) {
    const StreamFrame& f = layout.frames[i];
    if (i > 0) {
      // A gap without a size still parts the frames, so empty sizes keep every break.
      if (i - 1 >= sizes.size()) {
        sized.frames.push_back(f);
        continue;
      }
      StreamFrame& into = sized.frames.back();
      if (sizes[i - 1] > 0) into.lost.emplace_back(into.length, into.length + sizes[i - 1]);
      into.length += sizes[i - 1];
    }
    StreamFrame& into = sized.frames.back();
    into.Append(f);
  }
  return sized;
}

}  // namespace vamor
