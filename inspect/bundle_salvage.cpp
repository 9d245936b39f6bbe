/*
 * Finds the entries of a bundle in a stream whose layout an earlier walk recorded; this walk has
 * to meet the same gaps. Bytes pass through Append, which keeps just those still needed, to
 * Examine, which advances by the current mode: following goes from header to header by their
 * sizes, scanning collects candidate headers as nodes, and a dead frame is passed over. At a
 * frame's end ResolveScan turns the nodes into entries. Finish, called once after the walk,
 * settles the last frame and judges whether the stream is a bundle at all.
 */
#include "inspect/bundle_salvage.h"

#include <algorithm>
#include <utility>

#include "archive/bundle_format.h"


namespace vamor {
namespace {

constexpr int64_t kHeader = kBundleEntryHeaderSize;

// The end of the lost bytes that a header at p would overlap, or p when it
// overlaps none. The lost stretches are in order.
int64_t PastLostBytes(const StreamFrame& frame, int64_t p) {
  // With bytes 100 to 200 lost, p = 99 gives 200, while p = 200 comes back unchanged. One call
  // skips one stretch; Examine asks again from the new offset, which may touch the next.
  for (const auto& [from, to] : frame.lost) {
    if (to > p && from < p + kHeader) return to;
    if (from >= p + kHeader) break;
  }
  return p;
}

}  // namespace

std::string DescribeFrameRange(int frame, int64_t from, int64_t to) {
  const std::string range = std::to_string(from) + (to < 0 ? " on" : " to " + std::to_string(to));
  if (frame == 0) return "stream bytes " + range;
  return "bytes " + range + " after missing part " + std::to_string(frame);
}

BundlePlanner::BundlePlanner(const StreamLayout& layout, int64_t totalSize)
    : m_layout(layout), m_totalSize(totalSize) {
  if (!m_layout.frames.empty() && m_layout.frames[0].length == 0 && m_layout.frames.size() > 1) {
    // Nothing of the first frame to follow: the stream begins in a gap.
    m_mode = Mode::kDead;
  }
}

void BundlePlanner::Lost(int64_t size) {
  if (size != kUnknownSize) {
    Append(nullptr, size);
    return;
  }
  // The old frame is settled first, because frame() and the nodes still refer to it. Then
  // everything that counts offsets starts again at 0.
  EndFrame();
  ++m_frame;
  m_position = m_windowStart = m_nextExamined = 0;
  m_window.clear();
  m_nodes.clear();
  m_pending.clear();
  if (m_layout.EndsStream(static_cast<size_t>(m_frame))) {
    m_mode = Mode::kScan;
    m_breakAt = 0;
    m_breakWhy.clear();
  } else {
    m_mode = Mode::kDead;
    if (frame().length > 0) {
      m_plan.unplaced.push_back("the " + std::to_string(frame().length) + " bytes between missing parts " +
                                std::to_string(m_frame) + " and " + std::to_string(m_frame + 1) +
                                ": the files there cannot be placed");
    }
  }
}

void BundlePlanner::Append(const uint8_t* data, int64_t size) {
  const int64_t from = m_position;
  const int64_t to = m_position + size;
  if (!data) {
    // Lost bytes are not kept: every offset not yet examined has a header
    // that would overlap them, and such offsets are passed over unread (see
    // Examine). A TotalSize of 2 GiB in a forged header would otherwise be
    // held here, and examined, byte by byte.
    m_position = to;
    m_window.clear();
    m_windowStart = to;
    Examine(false);
    return;
  }
  // Bytes before the next offset to examine are not stored, so the data of a followed entry is not
  // held in memory. With the next header at 5000, a block covering 3000 to 4000 adds nothing, and
  // one covering 4000 to 6000 is stored from data + 1000.
  const int64_t keep = std::max(from, m_nextExamined);
  if (m_window.empty()) m_windowStart = keep;
  if (keep < to) {
    if (data) {
      m_window.insert(m_window.end(), data + (keep - from), data + size);
    } else {
      m_window.resize(m_window.size() + static_cast<size_t>(to - keep), 0);
    }
  }
  m_position = to;
  Examine(false);
  // What stays is shorter than a header, since Examine stops only when the next one is not yet
  // whole. That next offset may lie beyond the window, hence the min.
  if (m_nextExamined > m_windowStart) {
    const auto drop = static_cast<size_t>(std::min<int64_t>(m_nextExamined - m_windowStart,
                                                            static_cast<int64_t>(m_window.size())));
    m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(drop));
    m_windowStart += static_cast<int64_t>(drop);
  }
}

void BundlePlanner::Examine(bool atFrameEnd) {
  for (;;) {
    if (m_mode == Mode::kDead) {
      m_nextExamined = m_position;
      return;
    }
    if (m_mode == Mode::kFollow) m_nextExamined = m_expect;
    const int64_t p = m_nextExamined;
    if (p + kHeader > m_position) {
      // Scanning has nothing to settle here: a candidate leading to a header that no longer fits
      // keeps next = -1 and so does not reach the end.
      if (!atFrameEnd || m_mode == Mode::kScan) return;
      // Following, and the frame ends before the next header is whole.
      if (p == frame().length && m_layout.EndsStream(static_cast<size_t>(m_frame))) {
        m_followReachedEnd = true;
      } else if (p < frame().length) {
        Break(p, m_layout.EndsStream(static_cast<size_t>(m_frame)) ? "the stream ends inside an entry header"
                                                                   : "an entry header runs into a missing part");
      }
      return;
    }
    if (m_mode == Mode::kFollow) {
      ExamineFollow(p);
    } else if (const int64_t past = PastLostBytes(frame(), p); past > p) {
      // No header whose bytes are lost is plausible: what ExamineScan would
      // do at each of these offsets is done for all of them at once.
      while (!m_pending.empty() && m_pending.begin()->first < past) {
        for (int w : m_pending.begin()->second) m_nodes[static_cast<size_t>(w)].next = kDeadEnd;
        m_pending.erase(m_pending.begin());
      }
      m_nextExamined = past;
    } else {
      ExamineScan(p);
      m_nextExamined = p + 1;
    }
  }
}

// Following goes by FileSize alone. An unclean name does not break the chain; it is checked at the
// stream's first header only, for the verdict in Finish.
void BundlePlanner::ExamineFollow(int64_t p) {
  if (!frame().Known(p, p + kHeader)) {
    Break(p, "the entry header there lies in bytes lost from the set");
    return;
  }
  const int32_t size = BundleEntryFileSize(At(p));
  const uint8_t* field = At(p) + 4;
  if (m_frame == 0 && p == 0) {
    m_firstHeaderSeen = true;
    m_firstHeaderClean = size >= 0 && (m_totalSize < 0 || kHeader + size <= m_totalSize) && IsCleanNameField(field);
  }
  if (size < 0) {
    Break(p, "the entry header there has a negative FileSize");
    return;
  }
  AddEntry(p, size, field);
  ++m_followed;
  m_expect = p + kHeader + size;
  // An entry that runs past its frame leaves nothing to follow in it.
  if (m_expect > frame().length) m_mode = Mode::kDead;
}

// Nodes whose size leads to p wait in m_pending until p is examined, then get either the new node
// as their next or a dead end. A node that ends exactly at the frame's end does not wait:
// ResolveScan recognises it by its offset and size.
void BundlePlanner::ExamineScan(int64_t p) {
  std::vector<int> waiting;
  if (!m_pending.empty() && m_pending.begin()->first == p) {
    waiting = std::move(m_pending.begin()->second);
    m_pending.erase(m_pending.begin());
  }
  const int32_t size = BundleEntryFileSize(At(p));
  const bool plausible = size >= 0 && p + kHeader + size <= frame().length && frame().Known(p, p + kHeader) &&
                         IsCleanNameField(At(p) + 4);
  if (!plausible) {
    for (int w : waiting) m_nodes[static_cast<size_t>(w)].next = kDeadEnd;
    return;
  }
  const int index = static_cast<int>(m_nodes.size());
  m_nodes.push_back({p, size, std::string(reinterpret_cast<const char*>(At(p) + 4), kBundleNameSize), -1});
  for (int w : waiting) m_nodes[static_cast<size_t>(w)].next = index;
  const int64_t end = p + kHeader + size;
  if (end < frame().length) m_pending[end].push_back(index);
}

// In the frame that ends the stream the report is left to ResolveScan, which knows how much of the
// stretch could be recovered. The scan starts at p + 1, so the offset that failed is not tried
// again.
void BundlePlanner::Break(int64_t p, const std::string& why) {
  m_breakAt = p;
  m_breakWhy = why;
  if (m_layout.EndsStream(static_cast<size_t>(m_frame))) {
    m_mode = Mode::kScan;
    m_nextExamined = p + 1;
  } else {
    m_mode = Mode::kDead;
    m_plan.unplaced.push_back(DescribeFrameRange(m_frame, p, frame().length) + ": " + why +
                              "; the files there cannot be placed");
  }
}

void BundlePlanner::AddEntry(int64_t offset, int32_t size, const uint8_t* field) {
  SalvageEntry e;
  e.frame = m_frame;
  e.info.offset = offset;
  e.info.size = size;
  e.info.field.assign(reinterpret_cast<const char*>(field), kBundleNameSize);
  e.info.name = BundleNameFromField(field);
  const StreamFrame& f = frame();
  e.whole = f.Known(e.info.DataOffset(), e.info.End());
  if (!e.whole) {
    if (e.info.End() <= f.length) {
      e.why = "its data overlaps bytes lost from the set";
    } else if (m_layout.EndsStream(static_cast<size_t>(m_frame))) {
      e.why = "its data runs past the end of the stream";
    } else {
      e.why = "its data runs into a missing part of the set";
    }
  }
  m_plan.entries.push_back(e);
}

void BundlePlanner::EndFrame() {
  Examine(true);
  if (m_mode == Mode::kScan) ResolveScan();
}

void BundlePlanner::ResolveScan() {
  const int64_t length = frame().length;
  const size_t n = m_nodes.size();
  auto terminal = [&](size_t i) { return m_nodes[i].offset + kHeader + m_nodes[i].size == length; };
  std::vector<char> reaches(n, 0);
  // Entries lead only forward, so next is a higher index than the node's own and one pass from the
  // back settles them all.
  for (size_t i = n; i-- > 0;) {
    const int next = m_nodes[i].next;
    reaches[i] = terminal(i) || (next >= 0 && reaches[static_cast<size_t>(next)]);
  }
  const std::string cause = m_breakWhy.empty() ? "the entry headers there are lost" : m_breakWhy;
  size_t terminals = 0;
  for (size_t i = 0; i < n; ++i) terminals += reaches[i] && terminal(i);
  // Two different last entries would both fit the end exactly, with nothing to choose between
  // them, so none is accepted.
  if (terminals != 1) {
    if (length > m_breakAt) {
      m_plan.unplaced.push_back(DescribeFrameRange(m_frame, m_breakAt, length) + ": " + cause +
                                (terminals == 0 ? "; no chain of entries leads from there to the end"
                                                : "; several chains of entries lead from there to the end"));
    }
    return;
  }
  const size_t first = static_cast<size_t>(std::find(reaches.begin(), reaches.end(), 1) - reaches.begin());
  std::vector<char> onChain(n, 0);
  for (size_t i = first;; i = static_cast<size_t>(m_nodes[i].next)) {
    onChain[i] = 1;
    if (terminal(i)) break;
  }
  // Where every other chain that reaches the end has joined the first one.
  size_t merged = first;
  // File data can look like a header, so the entries before the last joining point stay in doubt.
  // With the break at 80, nodes at 100 and 250 that both lead to 400, and 400 leading to the end,
  // the first chain is 100, 400 and the node at 250 joins it at 400. The stretch 80 to 400 is
  // reported and entries are taken from 400 on.
  for (size_t i = 0; i < n; ++i) {
    if (!reaches[i] || onChain[i]) continue;
    size_t j = i;
    while (!onChain[j]) j = static_cast<size_t>(m_nodes[j].next);
    if (m_nodes[j].offset > m_nodes[merged].offset) merged = j;
  }
  if (m_nodes[merged].offset > m_breakAt) {
    m_plan.unplaced.push_back(DescribeFrameRange(m_frame, m_breakAt, m_nodes[merged].offset) + ": " + cause +
                              "; the files there cannot be placed");
  }
  for (size_t i = merged;; i = static_cast<size_t>(m_nodes[i].next)) {
    const Node& node = m_nodes[i];
    AddEntry(node.offset, node.size, reinterpret_cast<const uint8_t*>(node.field.data()));
    if (terminal(i)) break;
  }
}

SalvagePlan BundlePlanner::Finish() {
  EndFrame();
  if (m_layout.Complete()) {
    // As for a sound stream: the chain leads exactly to the end, or whole
    // clean entries come before the break.
    m_plan.bundle = m_followReachedEnd || (m_firstHeaderClean && m_followed >= 2);
  } else {
    // With bytes missing, the first header decides if it could be read; if not, finding any entry
    // is enough.
    m_plan.bundle = m_firstHeaderSeen ? m_firstHeaderClean : !m_plan.entries.empty();
  }
  // In a single file, what looked like entries is only its content, so the findings are dropped.
  if (!m_plan.bundle) {
    m_plan.entries.clear();
    m_plan.unplaced.clear();
  }
  return m_plan;
}

// Each member takes a header plus its size, so members of 100 and 50 bytes need a frame of exactly
// two headers and 150 bytes. An unknown size is refused because the offsets after it could not be
// worked out.
bool PlanKnownMembers(const StreamLayout& layout, const std::vector<KnownMember>& members, const SalvagePlan& found,
                      SalvagePlan* plan) {
  if (layout.frames.size() != 1) return false;
  int64_t end = 0;
  for (const KnownMember& m : members) {
    if (m.size < 0) return false;
    end += kHeader + m.size;
  }
  const StreamFrame& frame = layout.frames[0];
  if (end != frame.length) return false;
  std::map<int64_t, const SalvageEntry*> seen;
  for (const SalvageEntry& e : found.entries) {
    if (e.frame == 0) seen[e.info.offset] = &e;
  }
  // Built apart and moved out at the end, so plan stays untouched until then and may even be the
  // same object as found.
  SalvagePlan placed;
  placed.bundle = true;
  int64_t at = 0;
  for (const KnownMember& m : members) {
    SalvageEntry e;
    e.info.offset = at;
    e.info.size = m.size;
    const auto it = seen.find(at);
    e.info.name = m.name;
    if (it != seen.end() && it->second->info.size == m.size && (!m.named || it->second->info.name == m.name)) {
      e.info.field = it->second->info.field;
      e.info.name = it->second->info.name;
    } else {
      // No matching header was read at this offset, so the name field is made by encoding one from
      // the member's own name and size.
      uint8_t header[kHeader];
      EncodeBundleEntryHeader(static_cast<uint32_t>(m.size), m.name.data(), m.name.size(), header);
      e.info.field.assign(reinterpret_cast<const char*>(header) + 4, kBundleNameSize);
    }
    e.whole = frame.Known(e.info.DataOffset(), e.info.End());
    if (!e.whole) e.why = "its data overlaps bytes lost from the set";
    placed.entries.push_back(e);
    at = e.info.End();
  }
  *plan = std::move(placed);
  return true;
}

}  // namespace vamor
