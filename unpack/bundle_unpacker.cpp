#include "unpack/bundle_unpacker.h"

#include <algorithm>
#include <vector>

namespace vamor {

BundleUnpacker::BundleUnpacker(ExtractTarget& target, EntryGate& gate, bool stopAtFailure)
    : m_target(target), m_gate(gate), m_stopAtFailure(stopAtFailure) {}

bool BundleUnpacker::Write(const uint8_t* data, size_t size) {
  const int64_t from = m_scanner.streamSize();
  m_scanner.Feed(data, size);
  const int64_t to = m_scanner.streamSize();
  // Every entry whose data reaches into these bytes has its header before
  // them or in them, so the scanner knows it by now. The entries are taken
  // in order up to the one that shows the stream is no bundle, however the
  // bytes come in pieces.
  const std::vector<BundleEntryInfo>& entries = m_scanner.entries();
  while (!m_ruledOut) {
    if (m_next == entries.size()) {
      // What follows the last entry known: a header that cannot be.
      if (!m_scanner.CanEndAt(m_streamSize)) RuleOut();
      break;
    }
    const BundleEntryInfo& e = entries[m_next];
    if (!m_taking) {
      if (e.End() > m_streamSize) {
        RuleOut();
        break;
      }
      m_taking = true;
      ExtractedEntry out;
      out.name = e.name;
      out.size = e.size;
      out.outcome = m_failed && m_stopAtFailure ? EntryOutcome::kRefused : m_gate.Admit(e, &out.why);
      if (out.outcome == EntryOutcome::kWritten) {
        // Written only once the target has it whole.
        out.outcome = EntryOutcome::kLost;
        m_begun.push_back(m_report.entries.size());
        if (m_target.Begin(e.name, &out.why)) {
          m_open = true;
        } else {
          out.outcome = EntryOutcome::kRefused;
          m_failed = true;
        }
      }
      m_report.entries.push_back(out);
    }
    const int64_t a = std::max(e.DataOffset(), from);
    const int64_t b = std::min(e.End(), to);
    if (m_open && b > a) {
      std::string why;
      if (!m_target.Write(data + (a - from), static_cast<size_t>(b - a), &why)) Fail(why);
    }
    if (e.End() > to) break;
    if (m_open) {
      m_open = false;
      ExtractedEntry& out = m_report.entries.back();
      if (m_target.Commit(&out.why)) {
        out.outcome = EntryOutcome::kWritten;
      } else {
        out.outcome = EntryOutcome::kRefused;
        m_failed = true;
      }
    }
    ++m_next;
    m_taking = false;
  }
  return true;
}

void BundleUnpacker::Fail(const std::string& why) {
  m_target.Abandon();
  m_open = false;
  m_failed = true;
  ExtractedEntry& out = m_report.entries.back();
  out.outcome = EntryOutcome::kRefused;
  out.why = why;
}

void BundleUnpacker::RuleOut() {
  m_ruledOut = true;
  Stop();
}

void BundleUnpacker::Stop() {
  if (!m_open) return;
  m_target.Abandon();
  m_open = false;
}

StreamKind BundleUnpacker::Finish() {
  for (const ExtractTarget::LateFailure& late : m_target.Settle()) {
    if (late.begun >= m_begun.size()) continue;
    ExtractedEntry& out = m_report.entries[m_begun[late.begun]];
    out.outcome = EntryOutcome::kRefused;
    out.why = late.why;
    m_failed = true;
  }
  StreamKind kind = m_scanner.Finish();
  // Whole entries up to where the bytes stopped, short of the size given.
  if (kind == StreamKind::kBundle && m_scanner.streamSize() != m_streamSize) kind = StreamKind::kDamagedBundle;
  if (kind != StreamKind::kBundle) RuleOut();
  return kind;
}

}  // namespace vamor
