/*
 * Walks a volume set once and, in the same pass, feeds the expanded blocks to a bundle scanner,
 * counts progress, collects problems and forwards events to an optional tee. The scanner's
 * findings are taken only when the walk was not stopped and lost nothing. A break it finds in the
 * bundle is then added as one more problem.
 */
#include "inspect/set_inspection.h"

namespace vamor {
namespace {

class InspectVisitor final : public SetVisitor {
 public:
  InspectVisitor(bool stopAtFirst, const std::function<void(const InspectProgress&)>& progress,
                 std::vector<SetProblem>* problems, SetVisitor* tee)
      : m_stopAtFirst(stopAtFirst), m_progress(progress), m_problems(problems), m_tee(tee) {}

  void VolumeStarted(const VolumeReport& v) override {
    TrackVolume(v, &m_state);
    if (m_tee) m_tee->VolumeStarted(v);
    Tell();
  }
  void VolumeFinished(const VolumeReport& v) override {
    if (m_tee) m_tee->VolumeFinished(v);
  }
  void Block(const uint8_t* data, int size) override {
    m_scanner.Feed(data, static_cast<size_t>(size));
    if (m_tee) m_tee->Block(data, size);
    m_state.bytes += size;
    Tell();
  }
  // The scanner is not told of the gap: a loss makes the walk's stream incomplete, and InspectSet
  // then drops the scan.
  void Lost(int64_t size) override {
    if (m_tee) m_tee->Lost(size);
  }
  bool Problem(const SetProblem& problem) override {
    m_problems->push_back(problem);
    return !m_stopAtFirst;
  }

  BundleScanner& scanner() { return m_scanner; }

 private:
  void Tell() {
    if (m_progress) m_progress(m_state);
  }

  bool m_stopAtFirst;
  const std::function<void(const InspectProgress&)>& m_progress;
  std::vector<SetProblem>* m_problems;
  SetVisitor* m_tee;
  BundleScanner m_scanner;
  InspectProgress m_state;
};

}  // namespace

void TrackVolume(const VolumeReport& v, InspectProgress* state) {
  state->volume = v.place;
  state->moreVolumes = !v.headerComplete || v.header.MoreVolumes != 0;
  // Zero stands for not yet known, so the first nonzero TotalSize stays even when a later header
  // differs.
  if (v.headerComplete && state->totalSize == 0) state->totalSize = v.header.TotalSize;
}

int64_t SetInspection::storedBytes() const {
  int64_t sum = 0;
  for (const VolumeReport& v : walk.volumes) sum += v.fileBytes;
  return sum;
}

SetInspection InspectSet(const std::string& base, bool stopAtFirstProblem,
                         const std::function<void(const InspectProgress&)>& progress, int workers,
                         SetVisitor* tee) {
  SetInspection result;
  InspectVisitor visitor(stopAtFirstProblem, progress, &result.problems, tee);
  result.walk = WalkSet(base, visitor, workers);
  // Problems found so far are still returned, as the visitor appends straight to result.problems.
  if (result.walk.stopped || !result.walk.streamComplete) return result;
  result.streamRead = true;
  BundleScanner& scanner = visitor.scanner();
  result.kind = scanner.Finish();
  result.entries = scanner.entries();
  if (result.kind == StreamKind::kDamagedBundle) {
    SetProblem p;
    p.kind = SetProblemKind::kBundleEntryCut;
    p.offset = scanner.breakOffset();
    p.detail = scanner.breakDetail();
    int64_t end = 0;
    for (const VolumeReport& v : result.walk.volumes) {
      end += v.expandedBytes;
      // end is the stream offset just past this volume's blocks. With volumes of 1000 and 500
      // bytes, a break at 1000 belongs to the second; one at 1500 lies past both and leaves path
      // as it was.
      if (p.offset < end) {
        p.path = v.path;
        break;
      }
    }
    result.problems.push_back(p);
  }
  return result;
}

}  // namespace vamor
