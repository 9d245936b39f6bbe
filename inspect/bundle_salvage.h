// Finding the bundle's entries in a damaged stream, whose layout a first
// walk has recorded; this planner rides on a second walk.
//
// From the start of the stream the entries are followed as the writer made
// them, header to header, across lost bytes of known size. Where a header
// itself is lost, or lies in a gap, the chain is broken. In the frame that
// runs to the stream's end the planner then looks at every offset after the
// break for a plausible header (FileSize that fits, a clean name field)
// and follows each one's chain: chains that land on a header in lost bytes,
// or on an implausible one, die; the entries accepted are those from the
// point where every chain that reaches the stream's end exactly has merged.
// The entries before that point, whose headers were lost or are in doubt,
// are reported as a stretch that could not be placed. A frame between two
// gaps has no known end to tie a chain to: its files are lost.
//
// An entry is whole when its data lies in known bytes of one frame; only
// whole entries are written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inspect/bundle_scan.h"
#include "inspect/stream_layout.h"

namespace vamor {

struct SalvageEntry {
  int frame = 0;         // offsets of info are inside this frame
  BundleEntryInfo info;
  bool whole = false;
  std::string why;       // when not whole
};

struct SalvagePlan {
  bool bundle = false;                 // false: the stream is one file
  std::vector<SalvageEntry> entries;   // in stream order
  std::vector<std::string> unplaced;   // stretches whose entries could not be found
};

// A member as the set's manifest records it, in stream order: where each
// lies follows from the sizes of those before it. size -1: unknown.
struct KnownMember {
  std::string name;
  int32_t size = 0;
  bool named = true;  // false: the name is not known (the header's, where it was read, is taken)
};

// The entries of a stream whose members are known, placed by their sizes:
// each is whole when the bytes of its data are all known, whatever became
// of its header. found: what the planner found in the same stream; an
// entry whose header it read at the same offset keeps that header's name
// field. False (plan untouched) unless the layout is one frame exactly as
// long as the members and every size is known.
bool PlanKnownMembers(const StreamLayout& layout, const std::vector<KnownMember>& members, const SalvagePlan& found,
                      SalvagePlan* plan);

// "stream bytes 4096 to 8192", or "bytes 0 to 512 after missing part 1".
std::string DescribeFrameRange(int frame, int64_t from, int64_t to);

class BundlePlanner final : public SetVisitor {
 public:
  // totalSize: the headers' TotalSize, or -1 when no header was read; a
  // first entry larger than it makes the stream no bundle.
  BundlePlanner(const StreamLayout& layout, int64_t totalSize);
  void Block(const uint8_t* data, int size) override { Append(data, size); }
  void Lost(int64_t size) override;
  bool Problem(const SetProblem&) override { return true; }
  // After the walk.
  SalvagePlan Finish();

 private:
  enum class Mode { kFollow, kScan, kDead };
  struct Node {
    int64_t offset;
    int32_t size;
    std::string field;
    int next = -1;  // index of the node at the header its size leads to; kDeadEnd when there is none
  };
  static constexpr int kDeadEnd = -2;

  const StreamFrame& frame() const { return m_layout.frames[static_cast<size_t>(m_frame)]; }
  void Append(const uint8_t* data, int64_t size);
  void Examine(bool atFrameEnd);
  void ExamineFollow(int64_t p);
  void ExamineScan(int64_t p);
  void Break(int64_t p, const std::string& why);
  void AddEntry(int64_t offset, int32_t size, const uint8_t* field);
  void EndFrame();
  void ResolveScan();
  const uint8_t* At(int64_t p) const { return m_window.data() + (p - m_windowStart); }

  const StreamLayout& m_layout;
  SalvagePlan m_plan;
  int m_frame = 0;
  Mode m_mode = Mode::kFollow;
  int64_t m_position = 0;     // bytes of the frame seen (lost ones included)
  std::vector<uint8_t> m_window;
  int64_t m_windowStart = 0;  // frame offset of m_window[0]
  int64_t m_nextExamined = 0; // next offset to examine
  int64_t m_expect = 0;       // follow: offset of the next header
  int64_t m_breakAt = 0;      // where the chain broke (the frame's start after a gap)
  std::string m_breakWhy;
  int64_t m_totalSize;
  int m_followed = 0;         // entries found by following from the start
  bool m_firstHeaderSeen = false;
  bool m_firstHeaderClean = false;
  bool m_followReachedEnd = false;
  std::vector<Node> m_nodes;
  std::map<int64_t, std::vector<int>> m_pending;  // header offset -> nodes whose size leads there
};

}  // namespace vamor
