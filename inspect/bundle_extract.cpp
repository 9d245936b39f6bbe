/*
 * Plans an extraction by reading the set, then reads it again and streams the planned bytes to a
 * target. Without salvage the plan comes from one inspection and is ready only for a sound set;
 * with it, from a recorded layout and a search for entries. The run turns whole entries with
 * usable, unrepeated names into byte ranges in stream order, and a visitor cuts the blocks of the
 * walk along them. Each range points at its entry in the report, so one file's failure is noted
 * there and the next goes on.
 */
#include "inspect/bundle_extract.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "archive/bundle_format.h"

namespace vamor {
namespace {

// Passes a walk on to another visitor and tells the progress on the way.
class ProgressRelay final : public SetVisitor {
 public:
  ProgressRelay(SetVisitor& inner, const ExtractProgress& progress) : m_inner(inner), m_progress(progress) {}
  void VolumeStarted(const VolumeReport& v) override {
    TrackVolume(v, &m_state);
    Tell();
    m_inner.VolumeStarted(v);
  }
  void VolumeFinished(const VolumeReport& v) override { m_inner.VolumeFinished(v); }
  void Block(const uint8_t* data, int size) override {
    m_state.bytes += size;
    m_inner.Block(data, size);
    Tell();
  }
  void Lost(int64_t size) override { m_inner.Lost(size); }
  bool Problem(const SetProblem& problem) override { return m_inner.Problem(problem); }

 private:
  void Tell() {
    if (m_progress) m_progress(m_state);
  }
  SetVisitor& m_inner;
  const ExtractProgress& m_progress;
  InspectProgress m_state;
};

// A file still to be written, as a half-open range. The visitor goes through the list with one
// index, so it must be sorted by frame, then by offset.
struct Planned {
  int frame = 0;
  int64_t from = 0, to = 0;  // the data, in the frame
  size_t report = 0;         // index in the report
};

// The third reading: bytes of the planned entries to the target, in order.
class ExtractVisitor final : public SetVisitor {
 public:
  ExtractVisitor(std::vector<Planned> planned, ExtractTarget& target, ExtractionReport& report)
      : m_planned(std::move(planned)), m_target(target), m_report(report) {}

  void Block(const uint8_t* data, int size) override { Feed(data, size); }
  // Lost bytes of known size still move the position, so later offsets stay right. A gap of
  // unknown size ends the frame, and offsets start again at 0.
  void Lost(int64_t size) override {
    if (size != kUnknownSize) {
      Feed(nullptr, size);
      return;
    }
    EndFrame();
    ++m_frame;
    m_position = 0;
  }
  bool Problem(const SetProblem&) override { return true; }

  // Must follow the walk, as no gap closes the last frame. Entries of frames this reading never
  // reached are failed too.
  void Finish() {
    EndFrame();
    while (m_next < m_planned.size()) Fail(kChanged);
  }

 private:
  ExtractedEntry& Current() { return m_report.entries[m_planned[m_next].report]; }

  static constexpr const char* kChanged = "the set changed while it was read";

  // Entries of the frame that this reading did not complete.
  void EndFrame() {
    // The empty feed completes a file of size 0 that starts at the current position, which the
    // loop below would otherwise fail.
    Feed(nullptr, 0);
    while (m_next < m_planned.size() && m_planned[m_next].frame == m_frame) Fail(kChanged);
  }

  // Current() depends on m_next, so the outcome is noted before the index moves on.
  void Fail(const std::string& why) {
    if (m_open) m_target.Abandon();
    m_open = false;
    Current().outcome = EntryOutcome::kRefused;
    Current().why = why;
    ++m_next;
  }

  // Null data stands for lost bytes. With a file planned at 100 to 300, a block covering 50 to 200
  // gives a = 100 and b = 200: 100 bytes from data + 50 are written and the file stays open. The
  // next block, 200 to 400, gives 200 and 300, and the file is committed.
  void Feed(const uint8_t* data, int64_t size) {
    const int64_t from = m_position;
    const int64_t to = m_position + size;
    while (m_next < m_planned.size()) {
      const Planned& p = m_planned[m_next];
      // An entry starting exactly at the end of this block passes, so one of size 0 is finished
      // here even if no bytes follow.
      if (p.frame != m_frame || p.from > to) break;
      if (!m_open) {
        std::string why;
        if (!m_target.Begin(Current().name, &why)) {
          Current().outcome = EntryOutcome::kRefused;
          Current().why = why;
          ++m_next;
          continue;
        }
        m_open = true;
      }
      const int64_t a = std::max(p.from, from);
      const int64_t b = std::min(p.to, to);
      if (b > a) {
        std::string why;
        if (!data) {
          Fail("its bytes were lost on this reading of the set");
          continue;
        }
        if (!m_target.Write(data + (a - from), static_cast<size_t>(b - a), &why)) {
          Fail(why);
          continue;
        }
      }
      if (p.to > to) break;
      std::string why;
      // Cleared before Commit, so Abandon is not called after a failed Commit.
      m_open = false;
      if (m_target.Commit(&why)) {
        Current().outcome = EntryOutcome::kWritten;
      } else {
        Current().outcome = EntryOutcome::kRefused;
        Current().why = why;
      }
      ++m_next;
    }
    m_position = to;
  }

  std::vector<Planned> m_planned;
  ExtractTarget& m_target;
  ExtractionReport& m_report;
  size_t m_next = 0;
  bool m_open = false;
  int m_frame = 0;
  int64_t m_position = 0;
};

// An empty stream counts as a bundle without entries, so a run creates no file for it.
ExtractionPlan PlanFromInspection(const SetInspection& set) {
  ExtractionPlan plan;
  plan.problems = set.problems;
  plan.ready = set.sound();
  if (!plan.ready) return plan;
  plan.bundle = set.kind == StreamKind::kBundle || set.kind == StreamKind::kEmpty;
  plan.streamSize = set.walk.expandedBytes;
  plan.singleFileWhole = true;
  if (!plan.bundle) return plan;
  for (const BundleEntryInfo& info : set.entries) {
    SalvageEntry e;
    e.info = info;
    e.whole = true;
    plan.entries.push_back(e);
  }
  return plan;
}

}  // namespace

bool ExtractionReport::AllWritten() const {
  return std::all_of(entries.begin(), entries.end(),
                     [](const ExtractedEntry& e) { return e.outcome == EntryOutcome::kWritten; });
}

std::string UnsafeNameReason(const BundleEntryInfo& entry) {
  if (entry.field.find('\0') != std::string::npos) return "the name holds a NUL byte";
  if (entry.name.empty()) return "the name is empty";
  if (entry.name == "." || entry.name == "..") return "the name is '" + entry.name + "'";
  if (!IsPlainFileName(entry.name.c_str())) return "the name holds a path separator or a drive colon";
  return "";
}

ExtractionPlan PlanExtraction(const std::string& base, bool salvage, const ExtractProgress& progress, int workers) {
  if (!salvage) return PlanFromInspection(InspectSet(base, true, progress, workers));

  LayoutRecorder recorder;
  ProgressRelay first(recorder, progress);
  const SetWalk walk = WalkSet(base, first, workers);
  const StreamLayout& layout = recorder.layout();
  std::vector<SetProblem> problems = layout.problems;
  if (layout.Complete() && problems.empty()) {
    // Every block is there; only the bundle itself may be damaged.
    const SetInspection set = InspectSet(base, true, progress, workers);
    if (set.sound()) return PlanFromInspection(set);
    problems = set.problems;
  }

  // The planner keeps a reference to the recorder's layout, so the recorder must outlive it. The
  // -1 says that there is no total to check the first entry against.
  BundlePlanner planner(layout, walk.totalKnown ? walk.totalSize : -1);
  ProgressRelay second(planner, progress);
  WalkSet(base, second, workers);
  SalvagePlan found = planner.Finish();

  ExtractionPlan plan;
  plan.ready = true;
  plan.problems = problems;
  plan.bundle = found.bundle;
  plan.entries = std::move(found.entries);
  plan.unplaced = std::move(found.unplaced);
  plan.singleFileWhole = layout.Complete();
  plan.streamSize = layout.frames[0].length;
  return plan;
}

ExtractionReport RunExtraction(const std::string& base, const ExtractionPlan& plan, ExtractTarget& target,
                               const ExtractProgress& progress, int workers) {
  ExtractionReport report;
  if (!plan.ready) return report;
  std::vector<Planned> planned;
  if (!plan.bundle) {
    ExtractedEntry file;
    file.size = plan.streamSize;
    if (!plan.singleFileWhole) file.why = "bytes of the file were lost from the set";
    report.entries.push_back(file);
    // A single file with lost bytes is not planned: it stays kLost, the default outcome, and the
    // target is never asked to begin it.
    if (plan.singleFileWhole) planned.push_back({0, 0, plan.streamSize, 0});
  } else {
    std::set<std::string> names;
    for (const SalvageEntry& e : plan.entries) {
      ExtractedEntry out;
      out.name = e.info.name;
      out.size = e.info.size;
      const std::string unsafe = UnsafeNameReason(e.info);
      if (!e.whole) {
        out.why = e.why;
      } else if (!unsafe.empty()) {
        out.outcome = EntryOutcome::kUnsafeName;
        // Only whole entries with a usable name claim it, so a lost entry does not block a later
        // whole one of the same name. Of two whole ones the first keeps the claim, even if the
        // target then refuses it.
        out.why = unsafe;
      } else if (!names.insert(e.info.name).second) {
        out.outcome = EntryOutcome::kRefused;
        out.why = "an earlier entry of the bundle has the same name";
      } else {
        planned.push_back({e.frame, e.info.DataOffset(), e.info.End(), report.entries.size()});
      }
      report.entries.push_back(out);
    }
  }
  if (planned.empty()) return report;

  ExtractVisitor writer(std::move(planned), target, report);
  ProgressRelay relay(writer, progress);
  WalkSet(base, relay, workers);
  writer.Finish();
  return report;
}

}  // namespace vamor
