// Stages for the pipeline's tests, shaped like the archive's: a source of
// blocks of up to 4096 bytes, a coder with a context of its own that turns a
// block into runs and literal batches (at most 4162 bytes), and a sink that
// keeps what it receives. Each can be told to fail, throw or cancel at a
// given block; the block's number travels in its first four bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "pipeline/pipeline.h"

namespace vamor::pipeline::testing {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kChunk = 4096;
constexpr int32_t kCoded = 4162;
constexpr int kNoBlock = -1;

// Block number k of a stream: its length and bytes, fixed by k alone.
Bytes StreamBlock(int k);

// The coder's transform on its own, as a serial loop would apply it.
Bytes CodeBlock(const Bytes& raw);

// The number of threads of this process, or -1 where it cannot be read.
int ThreadsInProcess();
// Waits (up to a second) for the thread count to come back to count, and
// gives the count it ended at.
int ThreadsSettleAt(int count);

struct SourcePlan {
  int blocks = 0;             // blocks in the stream
  int failAt = kNoBlock;      // Next fails instead of handing out this block
  int failCode = -11;
  int throwAt = kNoBlock;     // Next throws instead of handing out this block
  int barrierEvery = 0;       // a barrier after every this many blocks
  int resumeFailsAt = kNoBlock;  // the Resume after this many blocks fails
  int resumeCode = -1;
};

class FakeSource : public Source {
 public:
  FakeSource(SourcePlan plan, const std::atomic<uint64_t>* consumed) : plan_(plan), consumed_(consumed) {}
  int Next(Block& block) override;
  int Resume() override;

  std::atomic<uint64_t> handedOut{0};
  std::atomic<uint64_t> mostHeld{0};  // handed out and not yet consumed, at most
  std::vector<std::thread::id> nextThreads;
  std::vector<std::thread::id> resumeThreads;
  std::vector<uint64_t> consumedAtResume;  // blocks the sink had when Resume ran
  std::vector<uint64_t> handedOutAtResume;
  std::set<const uint8_t*> buffers;        // every input buffer handed out

 private:
  SourcePlan plan_;
  const std::atomic<uint64_t>* consumed_;
  bool barrierDue_ = false;
};

struct CoderPlan {
  int failOn = kNoBlock;   // Transform fails on this block
  int failCode = -2;
  int throwOn = kNoBlock;  // Transform throws on this block
  bool slowOdd = true;     // odd blocks take longer, so that jobs finish out of order
};

// Calls of Transform under way in all coders together.
extern std::atomic<int> g_activeTransforms;

class FakeCoder : public Worker {
 public:
  explicit FakeCoder(CoderPlan plan) : plan_(plan) {}
  int Transform(Block& block) override;

  std::atomic<int> sharedUse{0};  // calls that found the context in use
  std::vector<std::thread::id> threads;

 private:
  CoderPlan plan_;
  std::atomic<bool> busy_{false};
  uint8_t context_[kCoded + 64] = {};  // the coder's own scratch, like a codec state
};

struct SinkPlan {
  int failOn = kNoBlock;
  int failCode = -3;
  int throwOn = kNoBlock;
  int cancelOn = kNoBlock;      // sets the cancel flag while consuming this block
  int stallOnFirstMs = 0;       // waits this long on the first block
  std::atomic<bool>* cancel = nullptr;
};

class RecordingSink : public Sink {
 public:
  explicit RecordingSink(SinkPlan plan) : plan_(plan), caller_(std::this_thread::get_id()) {}
  int Consume(const Block& block) override;

  std::atomic<uint64_t> consumed{0};
  std::vector<Bytes> outputs;
  std::vector<int> numbers;  // block numbers in the order received
  int offThread = 0;         // calls not on the thread that made the sink
  int threadsSeen = 0;       // the process's threads during the first call

 private:
  SinkPlan plan_;
  std::thread::id caller_;
};

class ConcatObserver : public Observer {
 public:
  void Observe(const uint8_t* bytes, size_t count) override { seen.insert(seen.end(), bytes, bytes + count); }
  Bytes seen;
};

}  // namespace vamor::pipeline::testing
