// Placing the frames of a stream cut by two or more gaps of unknown size
// when the members of the bundle are known (the set's manifest lists each
// name and size in stream order, so where every entry header lies in the
// stream follows).
//
// A walk with a HeaderMatcher looks, in every frame between two gaps, for
// entry headers whose FileSize and name are those of a known member; each
// match says where the frame would begin in the stream. A frame is placed
// where the most matches agree, provided that place is unique, on a block
// boundary and leaves the frames in order without overlap. The first frame
// begins at 0 and the last ends where the members end. A frame that cannot
// be placed is given up: its bytes join the lost bytes around it, and the
// frames after it are still placed.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inspect/bundle_salvage.h"
#include "inspect/stream_layout.h"

namespace vamor {

// A frame left out of the joined stream.
constexpr int64_t kFrameNotPlaced = -1;

// Finds the headers of known members in the frames between two gaps.
class HeaderMatcher final : public SetVisitor {
 public:
  HeaderMatcher(const StreamLayout& layout, const std::vector<KnownMember>& members);
  void Block(const uint8_t* data, int size) override;
  void Lost(int64_t size) override;
  bool Problem(const SetProblem&) override { return true; }

  // Per frame: where it would begin in the stream -> how many headers say so.
  const std::vector<std::map<int64_t, int>>& votes() const { return m_votes; }

 private:
  bool Scanned() const;
  void Examine();

  const StreamLayout& m_layout;
  std::unordered_map<int32_t, std::vector<std::pair<int64_t, const KnownMember*>>> m_bySize;  // size -> (stream offset, member)
  std::vector<std::map<int64_t, int>> m_votes;
  size_t m_frame = 0;
  int64_t m_position = 0;      // bytes of the frame seen
  std::vector<uint8_t> m_tail; // bytes not yet examined, ending at m_position
};

// Where each frame of layout begins in the stream (kFrameNotPlaced for one
// given up), from the votes of a HeaderMatcher. Empty when the frames
// cannot be placed at all: a member's size unknown, or the members not as
// long as the frames they would have to hold. totalSize: the headers'
// TotalSize, or -1.
std::vector<int64_t> PlaceFrames(const StreamLayout& layout, const std::vector<KnownMember>& members,
                                 const std::vector<std::map<int64_t, int>>& votes, int64_t totalSize);

// The frames placed at starts as one frame: the bytes between them, and
// the frames given up, lost.
StreamLayout JoinFrames(const StreamLayout& layout, const std::vector<int64_t>& starts);

// Passes a walk on to another visitor as JoinFrames sees it: each frame's
// bytes at its place, the bytes before it lost, a frame given up left out.
class FrameJoiner final : public SetVisitor {
 public:
  FrameJoiner(SetVisitor& inner, std::vector<int64_t> starts) : m_inner(inner), m_starts(std::move(starts)) {}
  void VolumeStarted(const VolumeReport& v) override { m_inner.VolumeStarted(v); }
  void VolumeFinished(const VolumeReport& v) override { m_inner.VolumeFinished(v); }
  void Block(const uint8_t* data, int size) override;
  void Lost(int64_t size) override;
  bool Problem(const SetProblem& problem) override { return m_inner.Problem(problem); }

 private:
  bool Placed() const { return m_frame < m_starts.size() && m_starts[m_frame] != kFrameNotPlaced; }

  SetVisitor& m_inner;
  std::vector<int64_t> m_starts;
  size_t m_frame = 0;
  int64_t m_position = 0;  // bytes handed on
};

}  // namespace vamor
