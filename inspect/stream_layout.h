// Where the stream of a damaged set is known and where it is not, as a walk
// found it: expanded bytes, lost bytes of known size (a bad block: 4096
// bytes, or what TotalSize leaves for the last one) and gaps of unknown size
// (a missing volume, the rest of a volume whose records cannot be found).
//
// Gaps cut the stream into frames. Offsets inside a frame are exact; where a
// frame begins in the stream is known only for the first (offset 0), and
// where it ends only for the last (the stream's end).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "inspect/set_walk.h"

namespace vamor {

struct StreamFrame {
  int64_t length = 0;
  // [from, to) of lost bytes inside the frame, in order.
  std::vector<std::pair<int64_t, int64_t>> lost;

  // True when [from, to) lies inside the frame and holds no lost byte.
  bool Known(int64_t from, int64_t to) const;
  // The bytes of next follow this frame's: its lost ranges shifted to
  // where they now lie (one that begins where the last one ends joins it).
  void Append(const StreamFrame& next);
};

struct StreamLayout {
  std::vector<StreamFrame> frames;  // at least one
  std::vector<SetProblem> problems;

  bool Complete() const { return frames.size() == 1 && frames[0].lost.empty(); }
  // A frame that runs to the stream's end: the last one.
  bool EndsStream(size_t frame) const { return frame + 1 == frames.size(); }
};

// Records the layout during a walk that goes on past every problem.
class LayoutRecorder final : public SetVisitor {
 public:
  LayoutRecorder() { m_layout.frames.emplace_back(); }
  void Block(const uint8_t*, int size) override { m_layout.frames.back().length += size; }
  void Lost(int64_t size) override;
  bool Problem(const SetProblem& problem) override {
    m_layout.problems.push_back(problem);
    return true;
  }
  const StreamLayout& layout() const { return m_layout; }

 private:
  StreamLayout m_layout;
};

// The sizes of a layout's gaps when the set tells them: a single gap is
// what TotalSize leaves after the bytes of the two frames around it (every
// block before the gap whole, so that it holds whole blocks; a gap that
// runs to the stream's end is left as it is). Empty when they cannot be had.
std::vector<int64_t> GapSizes(const StreamLayout& layout, int64_t totalSize);

// The layout with its gaps as lost bytes of those sizes: one frame.
StreamLayout WithGapSizes(const StreamLayout& layout, const std::vector<int64_t>& sizes);

// Passes a walk on to another visitor, each loss of unknown size given the
// next of sizes (the rest as they are).
class GapSizer final : public SetVisitor {
 public:
  GapSizer(SetVisitor& inner, std::vector<int64_t> sizes) : m_inner(inner), m_sizes(std::move(sizes)) {}
  void VolumeStarted(const VolumeReport& v) override { m_inner.VolumeStarted(v); }
  void VolumeFinished(const VolumeReport& v) override { m_inner.VolumeFinished(v); }
  void Block(const uint8_t* data, int size) override { m_inner.Block(data, size); }
  void Lost(int64_t size) override {
    if (size == kUnknownSize && m_next < m_sizes.size()) size = m_sizes[m_next++];
    if (size != 0) m_inner.Lost(size);
  }
  bool Problem(const SetProblem& problem) override { return m_inner.Problem(problem); }

 private:
  SetVisitor& m_inner;
  std::vector<int64_t> m_sizes;
  size_t m_next = 0;
};

}  // namespace vamor
