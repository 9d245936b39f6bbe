// The bundle scanner that tells a bundle from a single file, on arbitrary
// streams: fed whole or in pieces of any sizes it reaches the same verdict,
// the same entries and the same break; its entries follow one another
// header to header; a bundle's end where the stream ends, a damaged
// bundle's last entry past it.
//
// Input: one byte that seeds the cutting into pieces, then the stream.
#include <string>

#include "inspect/bundle_scan.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vamor::fuzz;

namespace {

struct Verdict {
  vamor::StreamKind kind;
  std::vector<vamor::BundleEntryInfo> entries;
  int64_t size;
  int64_t breakOffset;
};

Verdict Scan(const Bytes& stream, uint8_t seed) {
  vamor::BundleScanner scanner;
  uint32_t state = seed;
  for (size_t at = 0; at < stream.size();) {
    size_t piece = stream.size() - at;
    if (seed) {
      state = state * 1103515245u + 12345u;
      piece = std::min<size_t>(piece, 1 + (state >> 16) % 300);
    }
    scanner.Feed(stream.data() + at, piece);
    at += piece;
  }
  const vamor::StreamKind kind = scanner.Finish();
  return {kind, scanner.entries(), scanner.streamSize(), scanner.breakOffset()};
}

bool Same(const vamor::BundleEntryInfo& a, const vamor::BundleEntryInfo& b) {
  return a.offset == b.offset && a.size == b.size && a.field == b.field && a.name == b.name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t seed = in.Byte();
  const Bytes stream = in.Rest();
  const Verdict whole = Scan(stream, 0);
  const Verdict pieces = Scan(stream, seed | 1);

  FUZZ_CHECK(whole.kind == pieces.kind, "the verdict depends on the pieces");
  FUZZ_CHECK(whole.size == static_cast<int64_t>(stream.size()) && pieces.size == whole.size, "stream size");
  FUZZ_CHECK(whole.breakOffset == pieces.breakOffset, "the break depends on the pieces");
  FUZZ_CHECK(whole.entries.size() == pieces.entries.size(), "the entries depend on the pieces");
  for (size_t k = 0; k < whole.entries.size(); ++k) {
    FUZZ_CHECK(Same(whole.entries[k], pieces.entries[k]), "entry " + std::to_string(k) + " depends on the pieces");
  }

  if (stream.empty()) FUZZ_CHECK(whole.kind == vamor::StreamKind::kEmpty, "an empty stream");
  if (whole.kind == vamor::StreamKind::kBundle || whole.kind == vamor::StreamKind::kDamagedBundle) {
    int64_t at = 0;
    for (const vamor::BundleEntryInfo& e : whole.entries) {
      FUZZ_CHECK(e.offset == at && e.size >= 0, "entries do not follow one another");
      FUZZ_CHECK(e.field.size() == 80, "a name field of " + std::to_string(e.field.size()) + " bytes");
      FUZZ_CHECK(e.name == vamor::BundleNameFromField(reinterpret_cast<const uint8_t*>(e.field.data())),
                 "the name is not the one its field gives");
      at = e.End();
    }
    if (whole.kind == vamor::StreamKind::kBundle) {
      FUZZ_CHECK(at == whole.size, "a bundle whose entries do not end with the stream");
    } else if (at > whole.size) {
      // The last entry runs past the end: the break is at its header.
      FUZZ_CHECK(whole.breakOffset == whole.entries.back().offset, "a damaged bundle broken elsewhere");
    } else {
      // A negative FileSize, or a header cut by the end, where the chain stops.
      FUZZ_CHECK(whole.breakOffset == at, "a damaged bundle broken elsewhere than where its entries stop");
    }
  }
  return 0;
}
