// A bundle unpacked as its stream arrives: the entries followed from
// FileSize to FileSize from the stream's start (BundleScanner), each entry's
// FileData written into an ExtractTarget as its bytes pass, so that the
// stream itself is never kept. The stream's size is known before its first
// byte, so an entry that cannot end inside it shows at once that the stream
// is no bundle: nothing more is written, and the file being written is
// abandoned (the files already whole are the caller's to discard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/restore_reader.h"
#include "unpack/extract_target.h"
#include "unpack/name_gate.h"
#include "inspect/bundle_scan.h"

namespace vamor {

class BundleUnpacker final : public RestoreSink {
 public:
  // stopAtFailure: once the target failed on one entry (Begin, Write or
  // Commit), no further entry is handed to it.
  BundleUnpacker(ExtractTarget& target, EntryGate& gate, bool stopAtFailure);

  bool StreamBegins(uint32_t totalSize) override {
    m_streamSize = totalSize;
    return true;
  }
  // Always true: what the target refuses or fails on is the entry's, in the
  // report.
  bool Write(const uint8_t* data, size_t size) override;

  // After the last byte: the target's files settled (those that failed
  // off the calling thread refused in the report); kBundle when the entries led exactly to the end of
  // a stream of the size given (one that stopped short of it, on whole
  // entries, is kDamagedBundle). Anything else abandons the file being
  // written.
  StreamKind Finish();
  // The reading ended early: the file being written is abandoned.
  void Stop();

  // One entry per entry header read, in stream order.
  const ExtractionReport& report() const { return m_report; }
  const BundleScanner& scanner() const { return m_scanner; }

 private:
  void Fail(const std::string& why);
  void RuleOut();

  ExtractTarget& m_target;
  EntryGate& m_gate;
  bool m_stopAtFailure;
  int64_t m_streamSize = 0;
  BundleScanner m_scanner;
  ExtractionReport m_report;
  std::vector<size_t> m_begun;  // for each Begin on the target, its entry in the report
  size_t m_next = 0;     // the entry whose bytes come next
  bool m_taking = false;  // entry m_next has been admitted or passed over
  bool m_open = false;    // ... and the target holds its file open
  bool m_failed = false;
  bool m_ruledOut = false;
};

}  // namespace vamor
