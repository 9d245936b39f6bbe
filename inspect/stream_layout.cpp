#include "inspect/stream_layout.h"

namespace vamor {

bool StreamFrame::Known(int64_t from, int64_t to) const {
  if (from < 0 || to > length) return false;
  for (const auto& [lostFrom, lostTo] : lost) {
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

}  // namespace vamor
