/*
 * Turns the volumes of a set back into files, in two separate ways. PlanExtraction reads the set
 * and decides which entries are whole, and RunExtraction reads it again and streams those to an
 * ExtractTarget; ExtractInOnePass writes during the inspection's own walk and judges the result
 * afterwards. Both rest on WalkSet or InspectSet pushing blocks in stream order into SetVisitors.
 * Offsets in a plan count within a frame, and a gap of unknown size starts a new frame, so the
 * second reading must use the gap sizes and frame starts stored in the plan.
 */
#include "unpack/bundle_extract.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "archive/bundle_format.h"
#include "inspect/frame_placement.h"
#include "unpack/bundle_unpacker.h"
#include "unpack/name_gate.h"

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
  // Both this and the progress callback are held by reference, so they must outlive the walk.
  SetVisitor& m_inner;
  const ExtractProgress& m_progress;
  InspectProgress m_state;
};

// One admitted entry. The range is half open: from 100 to 250 is 150 bytes. The list must be
// sorted by frame and then by offset, because ExtractVisitor goes through it once and does not
// turn back.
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
  void Lost(int64_t size) override {
    // A gap of known size keeps the frame and moves the position on, so entries behind it can
    // still be reached. One of unknown size ends the frame, and offsets count from 0 again in the
    // next.
    if (size != kUnknownSize) {
      Feed(nullptr, size);
      return;
    }
    EndFrame();
    ++m_frame;
    m_position = 0;
  }
  bool Problem(const SetProblem&) override { return true; }

  // To be called after the walk. Entries still waiting, in this frame or in frames that did not
  // come, are marked refused.
  void Finish() {
    EndFrame();
    while (m_next < m_planned.size()) Fail(kChanged);
  }

 private:
  ExtractedEntry& Current() { return m_report.entries[m_planned[m_next].report]; }

  static constexpr const char* kChanged = "the set changed while it was read";

  // Entries of the frame that this reading did not complete.
  void EndFrame() {
    // A feed of no bytes still begins and commits an empty entry at the current position. A single
    // file of 0 bytes gets written this way, though no block arrives for it.
    Feed(nullptr, 0);
    while (m_next < m_planned.size() && m_planned[m_next].frame == m_frame) Fail(kChanged);
  }

  void Fail(const std::string& why) {
    // Abandon answers a Begin that succeeded; an entry that was not begun is just marked.
    if (m_open) m_target.Abandon();
    m_open = false;
    Current().outcome = EntryOutcome::kRefused;
    Current().why = why;
    ++m_next;
  }

  // Takes the next stretch of the frame, with null data for lost bytes, and serves each entry it
  // touches. For an entry at 100 to 250 and blocks of 200 bytes, the first call writes 100 bytes
  // from data + 100 and leaves the entry open; the second covers 200 to 400, writes 50 bytes from
  // data + 0 and commits.
  void Feed(const uint8_t* data, int64_t size) {
    const int64_t from = m_position;
    const int64_t to = m_position + size;
    while (m_next < m_planned.size()) {
      const Planned& p = m_planned[m_next];
      // The first entry that begins past this stretch ends the search. One that begins exactly at
      // its end is opened now, so an empty entry there is committed at once.
      if (p.frame != m_frame || p.from > to) break;
      if (!m_open) {
        std::string why;
        // A refused Begin costs this entry alone; the same bytes are still offered to the next.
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
      // The rest lies in later blocks, so the entry stays open and m_next stays on it.
      if (p.to > to) break;
      std::string why;
      // Cleared before Commit, so a failed commit is not followed by Abandon.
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
  // The first planned entry without an outcome; m_open refers to this one.
  size_t m_next = 0;
  bool m_open = false;
  int m_frame = 0;
  int64_t m_position = 0;
};

ExtractionPlan PlanFromInspection(const SetInspection& set) {
  ExtractionPlan plan;
  plan.problems = set.problems;
  plan.ready = set.sound();
  if (!plan.ready) return plan;
  // An empty stream counts as a bundle without entries, so no file is made for it.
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

// The one reading of ExtractInOnePass, beside the inspection's walk: the
// first bytes held until they show whether the stream is taken as a bundle
// (its first header leads toward its end) or as one file, then every block
// handed on as it passes.
class OnePassWriter final : public SetVisitor {
 public:
  explicit OnePassWriter(TargetChooser& chooser) : m_chooser(chooser) {}

  void VolumeStarted(const VolumeReport& v) override {
    // The total has to be known before the first block, because the probe is measured against it
    // there.
    if (v.place == 1 && v.headerComplete) m_total = static_cast<uint32_t>(v.header.TotalSize);
  }

  void Block(const uint8_t* data, int size) override {
    auto count = static_cast<size_t>(size);
    if (!m_chosen) {
      // Fills the head and no more. data and count then step past these bytes, so they are not
      // handed on twice.
      const size_t take = std::min(count, sizeof m_head - m_held);
      std::memcpy(m_head + m_held, data, take);
      m_held += take;
      m_probe.Feed(data, take);
      data += take;
      count -= take;
      // Waits while a bundle is still possible and the header is incomplete. A header already
      // ruled out settles the choice early, with fewer bytes held.
      if (m_probe.CanEndAt(m_total) && m_held < sizeof m_head) return;
      Choose(m_probe.CanEndAt(m_total));
      // The held bytes go first, so the target gets the stream from byte 0.
      Hand(m_head, m_held);
    }
    Hand(data, count);
  }

  // After the walk, with its findings.
  OnePassExtraction Finish(const SetInspection& set) {
    OnePassExtraction result;
    result.plan = PlanFromInspection(set);
    const ExtractionPlan& plan = result.plan;
    // An empty stream brings no block to choose by, so the inspection's finding decides.
    if (plan.ready && !m_chosen) Choose(plan.bundle);
    if (!plan.ready) {
      Stop();
      return result;
    }
    // The first header pointed the wrong way, for example a single file that starts like a bundle.
    // What was begun is stopped, the report stays empty, and the caller is told to read again.
    if (plan.bundle != m_bundle) {
      Stop();
      result.needsSecondReading = true;
      return result;
    }
    if (m_unpacker) {
      m_unpacker->Finish();
      result.report = m_unpacker->report();
    } else if (!m_bundle) {
      m_file.size = plan.streamSize;
      // m_file may already carry a refusal from the walk. It is copied first, and the outcome of
      // Commit is then set on the copy in the report.
      result.report.entries.push_back(m_file);
      if (m_fileOpen) {
        m_fileOpen = false;
        ExtractedEntry& file = result.report.entries.back();
        if (m_target->Commit(&file.why)) file.outcome = EntryOutcome::kWritten;
        else file.outcome = EntryOutcome::kRefused;
      }
    }
    return result;
  }

 private:
  void Choose(bool bundle) {
    m_chosen = true;
    m_bundle = bundle;
    m_target = m_chooser.TargetFor(bundle);
    // Without a target neither the unpacker nor the file is opened. Hand then drops the data while
    // the inspection's walk goes on.
    if (!m_target) return;
    if (bundle) {
      m_unpacker.emplace(*m_target, m_gate, false);
      m_unpacker->StreamBegins(m_total);
      return;
    }
    if (m_target->Begin("", &m_file.why)) {
      m_fileOpen = true;
    } else {
      m_file.outcome = EntryOutcome::kRefused;
    }
  }

  void Hand(const uint8_t* data, size_t count) {
    if (count == 0) return;
    if (m_unpacker) {
      m_unpacker->Write(data, count);
    } else if (m_fileOpen) {
      // A failed write ends the file: later calls find m_fileOpen false and drop their bytes, and
      // Finish reports the reason kept in m_file.
      if (!m_target->Write(data, count, &m_file.why)) {
        m_target->Abandon();
        m_fileOpen = false;
        m_file.outcome = EntryOutcome::kRefused;
      }
    }
  }

  void Stop() {
    if (m_unpacker) m_unpacker->Stop();
    if (m_fileOpen) m_target->Abandon();
    m_fileOpen = false;
  }

  TargetChooser& m_chooser;
  uint32_t m_total = 0;
  uint8_t m_head[kBundleEntryHeaderSize] = {};
  size_t m_held = 0;
  BundleScanner m_probe;  // the first header alone
  bool m_chosen = false;
  bool m_bundle = false;
  ExtractTarget* m_target = nullptr;
  NameGate m_gate;
  std::optional<BundleUnpacker> m_unpacker;
  ExtractedEntry m_file;  // the one file of a single-file set
  bool m_fileOpen = false;
};

}  // namespace

ExtractionPlan PlanExtraction(const std::string& base, bool salvage, const ExtractProgress& progress, int workers,
                              const std::vector<KnownMember>* known) {
  if (!salvage) return PlanFromInspection(InspectSet(base, true, progress, workers));

  LayoutRecorder recorder;
  ProgressRelay first(recorder, progress);
  const SetWalk walk = WalkSet(base, first, workers);
  std::vector<SetProblem> problems = recorder.layout().problems;
  if (recorder.layout().Complete() && problems.empty()) {
    // Every block is there; only the bundle itself may be damaged.
    const SetInspection set = InspectSet(base, true, progress, workers);
    if (set.sound()) return PlanFromInspection(set);
    problems = set.problems;
  }
  const int64_t totalSize = walk.totalKnown ? walk.totalSize : -1;
  const std::vector<int64_t> gaps = GapSizes(recorder.layout(), totalSize);
  std::vector<int64_t> starts;
  if (gaps.empty() && known && recorder.layout().frames.size() > 1) {
    // Gaps TotalSize alone cannot size: the frames between them placed by
    // the headers of known members found in them.
    HeaderMatcher matcher(recorder.layout(), *known);
    ProgressRelay third(matcher, progress);
    WalkSet(base, third, workers);
    starts = PlaceFrames(recorder.layout(), *known, matcher.votes(), totalSize);
  }
  // starts can be filled only when gaps is empty, so at most one of the two corrections applies.
  const StreamLayout layout = !starts.empty() ? JoinFrames(recorder.layout(), starts)
                              : gaps.empty()  ? recorder.layout()
                                              : WithGapSizes(recorder.layout(), gaps);

  BundlePlanner planner(layout, totalSize);
  GapSizer sizer(planner, gaps);
  FrameJoiner joiner(planner, starts);
  // The planner must see the frames as layout numbers them, so the walk passes through the
  // matching adapter. The cast gives both arms of the choice one type.
  ProgressRelay second(starts.empty() ? static_cast<SetVisitor&>(sizer) : joiner, progress);
  WalkSet(base, second, workers);
  SalvagePlan found = planner.Finish();

  ExtractionPlan plan;
  // Damage does not hold back a salvage plan; the whole flag of each entry does.
  plan.ready = true;
  plan.problems = problems;
  plan.gapSizes = gaps;
  plan.frameStarts = starts;
  // found is both input and result here, so its entries may be moved into the plan only after this
  // call.
  if (known && PlanKnownMembers(layout, *known, found, &found)) plan.placedByMembers = true;
  plan.bundle = found.bundle;
  plan.entries = std::move(found.entries);
  plan.unplaced = std::move(found.unplaced);
  plan.singleFileWhole = layout.Complete();
  plan.streamSize = layout.frames[0].length;
  return plan;
}

// Foretells how many files RunExtraction will offer the target. It skips damaged entries and asks
// a fresh NameGate in the same order, as RunExtraction does; refusals by the target itself are not
// foreseen.
size_t FilesHandedOn(const ExtractionPlan& plan) {
  if (!plan.bundle) return plan.singleFileWhole ? 1 : 0;
  NameGate gate;
  size_t n = 0;
  std::string why;
  for (const SalvageEntry& e : plan.entries) {
    if (e.whole && gate.Admit(e.info, &why) == EntryOutcome::kWritten) ++n;
  }
  return n;
}

OnePassExtraction ExtractInOnePass(const std::string& base, TargetChooser& chooser, const ExtractProgress& progress,
                                   int workers) {
  OnePassWriter writer(chooser);
  // The writer gets the blocks during this walk, before the set is known to be sound; Finish then
  // keeps or stops the work.
  const SetInspection set = InspectSet(base, true, progress, workers, &writer);
  return writer.Finish(set);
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
    if (plan.singleFileWhole) planned.push_back({0, 0, plan.streamSize, 0});
  } else {
    NameGate gate;
    for (const SalvageEntry& e : plan.entries) {
      ExtractedEntry out;
      out.name = e.info.name;
      out.size = e.info.size;
      if (!e.whole) {
        out.why = e.why;
      } else {
        const EntryOutcome admitted = gate.Admit(e.info, &out.why);
        if (admitted == EntryOutcome::kWritten) {
          // The size before the push below is the index this entry is about to get.
          planned.push_back({e.frame, e.info.DataOffset(), e.info.End(), report.entries.size()});
        } else {
          out.outcome = admitted;
        }
      }
      report.entries.push_back(out);
    }
  }
  // With nothing to write, the set is not read again.
  if (planned.empty()) return report;

  ExtractVisitor writer(std::move(planned), target, report);
  GapSizer sizer(writer, plan.gapSizes);
  FrameJoiner joiner(writer, plan.frameStarts);
  ProgressRelay relay(plan.frameStarts.empty() ? static_cast<SetVisitor&>(sizer) : joiner, progress);
  WalkSet(base, relay, workers);
  // Needed before the report is returned: it commits an empty file and refuses entries the walk
  // did not complete.
  writer.Finish();
  return report;
}

}  // namespace vamor
