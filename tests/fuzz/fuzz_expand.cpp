// The decoder on arbitrary bytes, as ExpandToBuffer and as ExpandBlock (the
// restore's road, through a codec state's buffers into a file). Both must
// agree with the reference decoder on whether the stream is a block and on
// every byte it expands to; a refused stream writes nothing; the result never
// depends on what the output buffer held before; and whatever expands is a
// block that compresses and expands back to itself.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/byte_stream.h"
#include "codec/codec.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/reference/reference_codec.h"

using namespace vamor::fuzz;
namespace codec = vamor::codec;

namespace {

FILE* g_sink = nullptr;
codec::CodecState g_codec;

// ExpandBlock's bytes as they reached the file, as the restore hands them on.
Bytes ExpandThroughFile(const Bytes& coded, int* result) {
  std::rewind(g_sink);
  if (!coded.empty()) std::memcpy(g_codec.blockBuffer, coded.data(), coded.size());
  // Stale bytes of an earlier block must not show through.
  std::memset(g_codec.outputBuffer, 0xA5, sizeof g_codec.outputBuffer);
  *result = codec::ExpandBlock(g_codec, static_cast<int>(coded.size()));
  if (*result > 0) {
    vamor::FileSink sink(g_sink);
    FUZZ_CHECK(sink.Write(g_codec.outputBuffer, static_cast<size_t>(*result)), "the sink file failed");
  }
  const long end = std::ftell(g_sink);
  FUZZ_CHECK(end >= 0 && std::fflush(g_sink) == 0, "the sink file failed");
  Bytes written(static_cast<size_t>(end));
  std::rewind(g_sink);
  FUZZ_CHECK(std::fread(written.data(), 1, written.size(), g_sink) == written.size(), "sink read back");
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch& scratch = Scratch::Get("expand");
  g_sink = std::fopen(scratch.Path("tmp/expanded").c_str(), "w+b");
  FUZZ_CHECK(g_sink != nullptr, "cannot open the sink file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes coded(data, data + size);
  const auto expected = vamor::reference::Expand(coded);

  // Into caller buffers, twice over output buffers of different contents.
  Bytes first(codec::kMaxBlockSize, 0x00);
  Bytes second(codec::kMaxBlockSize, 0xFF);
  const int length = static_cast<int>(size);
  const int n1 = codec::ExpandToBuffer(size ? coded.data() : nullptr, length, first.data());
  const int n2 = codec::ExpandToBuffer(size ? coded.data() : nullptr, length, second.data());
  Note("expanded to " + std::to_string(n1));
  FUZZ_CHECK(n1 == n2, "two expansions of one stream differ in length");
  if (!expected) {
    FUZZ_CHECK(n1 == codec::kExpandBadBlock, "a stream the reference refuses gave " + std::to_string(n1));
  } else {
    FUZZ_CHECK(n1 == static_cast<int>(expected->size()),
               "expanded " + std::to_string(n1) + " bytes, the reference " + std::to_string(expected->size()));
    FUZZ_CHECK(std::equal(expected->begin(), expected->end(), first.begin()), "expanded bytes differ");
    FUZZ_CHECK(std::equal(expected->begin(), expected->end(), second.begin()), "expanded bytes depend on the buffer");
  }

  // Through the codec's block buffer and a file, as the restore does.
  if (size <= static_cast<size_t>(codec::kBlockBufferSize)) {
    int result = 0;
    const Bytes written = ExpandThroughFile(coded, &result);
    FUZZ_CHECK(result == n1, "ExpandBlock gave " + std::to_string(result) + ", ExpandToBuffer " + std::to_string(n1));
    if (expected) {
      FUZZ_CHECK(written == *expected, "ExpandBlock wrote other bytes");
    } else {
      FUZZ_CHECK(written.empty(), "a refused block wrote " + std::to_string(written.size()) + " bytes");
    }
  }

  // What expands is a block: it comes back through the encoder.
  if (expected) {
    Bytes recoded(codec::kMaxCompressedSize);
    const int m = codec::CompressToBuffer(g_codec, expected->data(), static_cast<int>(expected->size()), recoded.data());
    FUZZ_CHECK(m > 0 && m <= codec::kMaxCompressedSize, "recoded length " + std::to_string(m));
    recoded.resize(static_cast<size_t>(m));
    FUZZ_CHECK(recoded == vamor::reference::Compress(*expected), "the encoder differs from the reference");
    Bytes back(codec::kMaxBlockSize);
    FUZZ_CHECK(codec::ExpandToBuffer(recoded.data(), m, back.data()) == static_cast<int>(expected->size()) &&
                   std::equal(expected->begin(), expected->end(), back.begin()),
               "a recoded block does not come back");
  }
  return 0;
}
