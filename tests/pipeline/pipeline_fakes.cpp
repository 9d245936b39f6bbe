/*
 * Produces numbered blocks that can be rebuilt at will, codes them, and records what the pipeline
 * does with them. The source writes the block's number into its first four bytes, and the coder
 * and the sink read it back from there to decide whether to fail, throw or cancel. The sink's
 * consumed counter is shared with the source, which uses it to work out how many blocks are held
 * at once. The vectors that record calls have no lock, so calls on one stage object must not
 * overlap.
 */
#include "tests/pipeline/pipeline_fakes.h"

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <stdexcept>

namespace vamor::pipeline::testing {
namespace {

int NumberOf(const uint8_t* bytes, int32_t length) {
  if (length < 4) return kNoBlock;
  // Low byte first, as StreamBlock writes it. The top byte is widened to unsigned before its
  // shift, so that it cannot run into a sign bit.
  return static_cast<int>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

// Runs of 3 to 63 equal bytes as 0x40 + n, v; everything else in literal
// batches of up to 63 (n, then the bytes): the shape of the archive's codec.
int32_t Code(const uint8_t* in, int32_t n, uint8_t* out) {
  // The worst case is all literals: 4096 bytes need 66 batches (65 of 63 bytes and one of 1),
  // which gives 4096 + 66 = 4162, the value of kCoded.
  int32_t o = 0;
  int32_t pending = 0;
  // Writes the pending bytes that end just before end, so it must be called before s moves past a
  // run. With nothing pending it writes nothing, which keeps zero counts out of the output.
  auto flush = [&](int32_t end) {
    if (pending == 0) return;
    out[o++] = static_cast<uint8_t>(pending);
    std::memcpy(out + o, in + end - pending, static_cast<size_t>(pending));
    o += pending;
    pending = 0;
  };
  for (int32_t s = 0; s < n;) {
    // The limit of 63 keeps the two kinds of head byte apart: literals use 0x01 to 0x3F, runs 0x43
    // to 0x7F. So 64 equal bytes become 0x7F, v, then the leftover byte as the literal 0x01, v.
    int32_t run = 1;
    while (s + run < n && run < 63 && in[s + run] == in[s]) ++run;
    if (run >= 3) {
      flush(s);
      out[o++] = static_cast<uint8_t>(0x40 + run);
      out[o++] = in[s];
      s += run;
      continue;
    }
    ++pending;
    ++s;
    if (pending == 63) flush(s);
  }
  flush(n);
  return o;
}

}  // namespace

std::atomic<int> g_activeTransforms{0};

Bytes StreamBlock(int k) {
  // Mostly full chunks, with short ones and a few of one byte of data.
  static const int32_t kLengths[] = {kChunk, kChunk, 1000, kChunk, 4, 4095, kChunk, 17};
  const int32_t length = kLengths[k % 8];
  Bytes bytes(static_cast<size_t>(length));
  uint32_t x = 2463534242u ^ static_cast<uint32_t>(k) * 2654435761u;
  // The stretch's index and k together choose runs or noise: in block 1, bytes 128 to 191 are a
  // run of ones, since (2 + 1) % 3 is 0. The generator steps in runs too.
  for (int32_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Runs and noise: every 64-byte stretch is either one value or random.
    bytes[static_cast<size_t>(i)] = ((i / 64 + k) % 3 == 0) ? static_cast<uint8_t>(k) : static_cast<uint8_t>(x);
  }
  // Done last, over the generated bytes, so that the number survives; the shortest length, 4, just
  // holds it.
  for (int i = 0; i < 4 && i < length; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(k >> (8 * i));
  return bytes;
}

Bytes CodeBlock(const Bytes& raw) {
  Bytes coded(kCoded);
  coded.resize(static_cast<size_t>(Code(raw.data(), static_cast<int32_t>(raw.size()), coded.data())));
  return coded;
}

int ThreadsInProcess() {
#ifdef _WIN32
  // Under Wine /proc is the emulator's, not the program's.
  return -1;
#else
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
#endif
}

// A joined thread can stay listed in /proc for a moment, hence up to 100 looks 10 ms apart. If the
// count never matches, the last one read goes back for the caller to compare.
int ThreadsSettleAt(int count) {
  int now = ThreadsInProcess();
  for (int i = 0; i < 100 && now != count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = ThreadsInProcess();
  }
  return now;
}

int FakeSource::Next(Block& block) {
  nextThreads.push_back(std::this_thread::get_id());
  const uint64_t k = handedOut.load();
  // A barrier due is told before the end is looked at, so one that falls on the last block is
  // still delivered: 700 blocks with a barrier every 50 give 14 barriers, the last after block
  // 699.
  if (barrierDue_) {
    barrierDue_ = false;
    return kBarrier;
  }
  if (k >= static_cast<uint64_t>(plan_.blocks)) return kStreamEnd;
  if (static_cast<int>(k) == plan_.failAt) return plan_.failCode;
  if (static_cast<int>(k) == plan_.throwAt) throw std::runtime_error("source");
  const Bytes bytes = StreamBlock(static_cast<int>(k));
  std::memcpy(block.input, bytes.data(), bytes.size());
  block.inputLength = static_cast<int32_t>(bytes.size());
  buffers.insert(block.input);
  handedOut.store(k + 1);
  // Counts the block being handed out as held, so the figure includes the one the reader is
  // filling.
  const uint64_t held = k + 1 - consumed_->load();
  if (held > mostHeld.load()) mostHeld.store(held);
  if (plan_.barrierEvery > 0 && (k + 1) % static_cast<uint64_t>(plan_.barrierEvery) == 0) barrierDue_ = true;
  return kBlockReady;
}

int FakeSource::Resume() {
  resumeThreads.push_back(std::this_thread::get_id());
  consumedAtResume.push_back(consumed_->load());
  handedOutAtResume.push_back(handedOut.load());
  if (static_cast<int>(handedOut.load()) == plan_.resumeFailsAt) return plan_.resumeCode;
  return 0;
}

int FakeCoder::Transform(Block& block) {
  ++g_activeTransforms;
  threads.push_back(std::this_thread::get_id());
  // exchange gives the previous value: true means that another call is still inside this coder.
  if (busy_.exchange(true)) ++sharedUse;
  const int number = NumberOf(block.input, block.inputLength);
  int result = 0;
  // The throw skips the clean-up at the end of the method, so the flag and the global count are
  // put back here first.
  if (number == plan_.throwOn) {
    busy_.store(false);
    --g_activeTransforms;
    throw std::runtime_error("coder");
  }
  if (number == plan_.failOn) {
    result = plan_.failCode;
  } else {
    // The context is the coder's own: code into it, then hand the block on.
    const int32_t coded = Code(block.input, block.inputLength, context_);
    // The pause falls between coding and copying out, while busy_ is set, so a second thread in
    // the same context would be noticed.
    if (plan_.slowOdd && number % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::memcpy(block.output, context_, static_cast<size_t>(coded));
    block.outputLength = coded;
  }
  busy_.store(false);
  --g_activeTransforms;
  return result;
}

int RecordingSink::Consume(const Block& block) {
  if (std::this_thread::get_id() != caller_) ++offThread;
  if (outputs.empty()) {
    threadsSeen = ThreadsInProcess();
    if (plan_.stallOnFirstMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(plan_.stallOnFirstMs));
  }
  const int number = NumberOf(block.input, block.inputLength);
  // Recorded before the block can throw or fail, so a refused block appears in numbers and outputs
  // but not in consumed. The output is copied because the block's storage is used again.
  numbers.push_back(number);
  outputs.emplace_back(block.output, block.output + block.outputLength);
  if (number == plan_.throwOn) throw std::runtime_error("sink");
  if (number == plan_.cancelOn && plan_.cancel) plan_.cancel->store(true);
  if (number == plan_.failOn) return plan_.failCode;
  consumed.store(consumed.load() + 1);
  return 0;
}

}  // namespace vamor::pipeline::testing
