/*
 * Runs the pipeline over the fake stages and compares what the sink received with blocks built
 * again serially by StreamBlock and CodeBlock. A Trial holds the stages of one run and the
 * process's thread count around it; tests configure it, run it, then check the outcome, the prefix
 * the sink received and that no thread or transform is left. Most tests repeat this for several
 * worker counts, since one worker runs on the calling thread while more bring in a reader and
 * worker threads. LaterReader adds an observer that reads block storage after the call, under a
 * lease.
 */
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/pipeline/pipeline_fakes.h"

namespace vamor::pipeline::testing {
namespace {

// 1 is the case without threads; the others use a reader thread and one thread per worker.
const int kWorkerCounts[] = {1, 2, 3, 8};

// The capacities are the largest block StreamBlock makes and the largest output the coder can give
// for it. FakeSource and FakeCoder copy without checking capacity, so a smaller value would let
// them write past the storage.
Config CodecShaped() {
  Config config;
  config.inputCapacity = kChunk;
  config.outputCapacity = kCoded;
  return config;
}

// N coders and the pointers Run takes.
struct Coders {
  Coders(int count, CoderPlan plan) {
    for (int w = 0; w < count; ++w) owned.push_back(std::make_unique<FakeCoder>(plan));
    // The coders live behind unique_ptr, so these addresses stay good while the owning vector
    // grows or moves.
    for (auto& coder : owned) pointers.push_back(coder.get());
  }
  int SharedUse() const {
    int shared = 0;
    for (const auto& coder : owned) shared += coder->sharedUse.load();
    return shared;
  }
  std::vector<std::unique_ptr<FakeCoder>> owned;
  std::vector<Worker*> pointers;
};

// One run with its stages, and what the process looked like around it.
struct Trial {
  // The source keeps a pointer to the sink's counter, so sink is declared before source and
  // destroyed after it. A Trial must be built on the thread that calls Run, because the sink
  // remembers its constructing thread as the caller.
  Trial(int workers, SourcePlan sourcePlan, CoderPlan coderPlan = {}, SinkPlan sinkPlan = {})
      : workerCount(workers), coders(workers, coderPlan), sink(sinkPlan), source(sourcePlan, &sink.consumed) {}

  Outcome Run(const Config& config) {
    threadsBefore = ThreadsInProcess();
    // Qualified, because the plain name would find this member function instead.
    const Outcome outcome = pipeline::Run(config, source, coders.pointers.data(), workerCount, sink);
    AfterRun();
    return outcome;
  }
  void AfterRun() {
    // Read before waiting for the thread count: that wait can last a second, in which a transform
    // left running could finish unnoticed.
    transformsLeft = g_activeTransforms.load();
    // Where threads cannot be counted both values are -1, so the comparison in
    // ExpectEverythingJoined still holds.
    threadsAfter = threadsBefore < 0 ? -1 : ThreadsSettleAt(threadsBefore);
  }

  // The sink received blocks 0 to count - 1, in order, each as the coder
  // makes it on its own.
  void ExpectPrefix(int count) const {
    // More blocks than count are allowed, since a sink that fails has also recorded the block it
    // refused. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(sink.numbers.size(), static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(sink.numbers[static_cast<size_t>(k)], k);
      ASSERT_EQ(sink.outputs[static_cast<size_t>(k)], CodeBlock(StreamBlock(k))) << "block " << k;
    }
  }
  void ExpectEverythingJoined() const {
    EXPECT_EQ(transformsLeft, 0) << "a worker was still transforming after Run returned";
    EXPECT_EQ(threadsAfter, threadsBefore) << "threads left behind";
    EXPECT_EQ(coders.SharedUse(), 0) << "two threads used one context at once";
    EXPECT_EQ(sink.offThread, 0) << "the sink ran off the calling thread";
  }

  int workerCount;
  Coders coders;
  RecordingSink sink;
  FakeSource source;
  int threadsBefore = 0;
  int threadsAfter = 0;
  int transformsLeft = 0;
};

TEST(PipelineOrder, EveryWorkerCountGivesTheSinkTheSerialBlocksInOrder) {
  // No block at all, a single one, the counts on both sides of 16 blocks, and a stream long enough
  // to use storage again.
  for (const int blocks : {0, 1, 15, 16, 17, 700}) {
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks, " + std::to_string(workers) + " workers");
      Trial trial(workers, SourcePlan{blocks});
      ConcatObserver observer;
      Config config = CodecShaped();
      config.observer = &observer;
      const Outcome outcome = trial.Run(config);
      EXPECT_EQ(outcome.stage, Stage::kNone);
      EXPECT_EQ(outcome.code, 0);
      EXPECT_EQ(outcome.blocksConsumed, static_cast<uint64_t>(blocks));
      ASSERT_EQ(trial.sink.numbers.size(), static_cast<size_t>(blocks));
      trial.ExpectPrefix(blocks);
      // The observer is expected to see the blocks as the source made them, joined without gaps,
      // although the sink's outputs are coded.
      Bytes raw;
      for (int k = 0; k < blocks; ++k) {
        const Bytes block = StreamBlock(k);
        raw.insert(raw.end(), block.begin(), block.end());
      }
      EXPECT_EQ(observer.seen, raw) << "the observer did not see the raw stream in order";
      trial.ExpectEverythingJoined();
    }
  }
}

TEST(PipelineOrder, TheObserverSeesTheOutputSideWhenWorkersDecode) {
  for (const int workers : kWorkerCounts) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    Trial trial(workers, SourcePlan{100});
    ConcatObserver observer;
    Config config = CodecShaped();
    config.observer = &observer;
    // With the raw side on the output, the observer must be shown what the coder wrote, so the
    // expected bytes go through CodeBlock.
    config.rawSide = RawSide::kOutput;
    trial.Run(config);
    Bytes coded;
    for (int k = 0; k < 100; ++k) {
      const Bytes block = CodeBlock(StreamBlock(k));
      coded.insert(coded.end(), block.begin(), block.end());
    }
    EXPECT_EQ(observer.seen, coded);
  }
}

// An observer that reads the bytes it is shown later, on a thread of its
// own, holding the block's lease meanwhile (as the manifest's hashing does).
class LaterReader final : public Observer {
 public:
  // The thread may enter Loop at once, so thread_ is declared last: the mutex, the condition
  // variable, the queue and done_ are constructed by then.
  LaterReader() : thread_([this] { Loop(); }) {}
  ~LaterReader() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex, so that the change cannot slip in between Loop's check of its
      // condition and its sleep, where the notify would be lost.
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  LaterReader(const LaterReader&) = delete;
  LaterReader& operator=(const LaterReader&) = delete;

  void Observe(const uint8_t* bytes, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen.insert(seen.end(), bytes, bytes + count);
  }
  void ObserveLeased(const uint8_t* bytes, size_t count, Lease& lease) override {
    // Taken before the piece is queued. Once it is in the queue, Loop may give the lease back at
    // any moment, and a Return must not come ahead of its Take. The holds counter goes up early
    // for the same reason.
    lease.Take();
    ++holds;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(Piece{bytes, count, &lease});
    }
    cv_.notify_one();
  }
  void LeaseEnds() override { ++ends; }

  Bytes seen;
  std::atomic<int> holds{0};  // taken and not yet given back
  std::atomic<int> ends{0};

 private:
  // Only pointers into the block's storage, nothing copied: they may be read until the lease is
  // returned.
  struct Piece {
    const uint8_t* bytes;
    size_t count;
    Lease* lease;
  };
  void Loop() {
    for (int n = 0;; ++n) {
      Piece piece{};
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return done_ || !queue_.empty(); });
        // Reached with an empty queue only when done_ is set, so pieces still queued at
        // destruction are read before the thread ends.
        if (queue_.empty()) return;
        // Taken from the front, which keeps seen in stream order.
        piece = queue_.front();
        queue_.erase(queue_.begin());
      }
      // Slower than the road now and then, so that the reader comes round
      // to the storage while it is still being read here.
      if (n % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen.insert(seen.end(), piece.bytes, piece.bytes + piece.count);
      }
      // The counter goes down before the lease is returned. In the other order Run could return
      // between the two steps and the test would still read a hold. Return comes after the copy,
      // because the storage may be refilled from then on.
      --holds;
      piece.lease->Return();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Piece> queue_;
  bool done_ = false;
  std::thread thread_;
};

TEST(PipelineLease, BytesReadAfterTheCallUnderTheLeaseAreNeverRefilledAndTheRunWaitsForThem) {
  for (const RawSide side : {RawSide::kInput, RawSide::kOutput}) {
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + (side == RawSide::kInput ? "input" : "output"));
      constexpr int kBlocks = 600;
      Trial trial(workers, SourcePlan{kBlocks});
      // Built before Run counts the threads and still alive after it, so the observer's own thread
      // is in both counts and does not look like one left behind.
      LaterReader observer;
      Config config = CodecShaped();
      config.observer = &observer;
      config.rawSide = side;
      config.blocksPerJob = 2;  // many jobs: the ring comes round often
      const Outcome outcome = trial.Run(config);
      EXPECT_EQ(outcome.stage, Stage::kNone);
      EXPECT_EQ(observer.holds.load(), 0) << "Run returned while the storage was still held";
      if (workers > 1) {
        // 600 blocks at 2 per job make 300 jobs, and each should announce the end of its lease at
        // least once.
        EXPECT_GE(observer.ends.load(), kBlocks / 2) << "a job's lease was never said to end";
      }
      Bytes expected;
      for (int k = 0; k < kBlocks; ++k) {
        const Bytes block = side == RawSide::kInput ? StreamBlock(k) : CodeBlock(StreamBlock(k));
        expected.insert(expected.end(), block.begin(), block.end());
      }
      EXPECT_TRUE(observer.seen == expected) << "bytes read under a lease were overwritten";
      trial.ExpectPrefix(kBlocks);
      trial.ExpectEverythingJoined();
    }
  }
}

TEST(PipelineThreads, OneWorkerRunsEveryStageOnTheCallingThreadAndStartsNoThread) {
  // The fifth value is barrierEvery, so the run also has four calls of Resume whose threads are
  // checked below.
  Trial trial(1, SourcePlan{200, kNoBlock, -11, kNoBlock, 50});
  const Outcome outcome = trial.Run(CodecShaped());
  EXPECT_EQ(outcome.blocksConsumed, 200u);
  const std::thread::id self = std::this_thread::get_id();
  for (const std::thread::id id : trial.source.nextThreads) ASSERT_EQ(id, self);
  for (const std::thread::id id : trial.source.resumeThreads) ASSERT_EQ(id, self);
  for (const std::thread::id id : trial.coders.owned[0]->threads) ASSERT_EQ(id, self);
  // Skipped where the count could not be read. Otherwise the count during the first Consume must
  // equal the one before Run.
  if (trial.threadsBefore > 0) {
    EXPECT_EQ(trial.sink.threadsSeen, trial.threadsBefore);
  }
  trial.ExpectEverythingJoined();
}

TEST(PipelineThreads, OneWorkerWithTheCallersBlockWorksInThatBlockAlone) {
  Bytes input(kChunk);
  Bytes output(kCoded);
  Block block;
  block.input = input.data();
  block.inputCapacity = kChunk;
  block.output = output.data();
  block.outputCapacity = kCoded;
  Config config = CodecShaped();
  config.callerBlock = &block;
  Trial trial(1, SourcePlan{40});
  const Outcome outcome = trial.Run(config);
  EXPECT_EQ(outcome.blocksConsumed, 40u);
  trial.ExpectPrefix(40);
  // The source saw a single input address over 40 blocks, and it is the caller's: no other input
  // buffer was used.
  ASSERT_EQ(trial.source.buffers.size(), 1u);
  EXPECT_EQ(*trial.source.buffers.begin(), input.data());
}

TEST(PipelineThreads, MoreWorkersReadAndTransformOffTheCallingThreadEachWorkerOnItsOwn) {
  for (const int workers : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    Trial trial(workers, SourcePlan{600});
    trial.Run(CodecShaped());
    const std::thread::id self = std::this_thread::get_id();
    for (const std::thread::id id : trial.source.nextThreads) ASSERT_NE(id, self);
    std::vector<std::thread::id> workerThreads;
    for (const auto& coder : trial.coders.owned) {
      for (const std::thread::id id : coder->threads) {
        ASSERT_NE(id, self);
        ASSERT_EQ(id, coder->threads.front()) << "one coder was used on two threads";
      }
      // A coder that never got a job has no thread to compare and is left out.
      if (!coder->threads.empty()) workerThreads.push_back(coder->threads.front());
    }
    for (size_t a = 0; a < workerThreads.size(); ++a) {
      for (size_t b = a + 1; b < workerThreads.size(); ++b) EXPECT_NE(workerThreads[a], workerThreads[b]);
    }
    // The reader and one thread per worker, no more.
    if (trial.threadsBefore > 0) {
      // With 3 workers that is 4 more than before. The sink adds none, as it runs on the calling
      // thread.
      EXPECT_EQ(trial.sink.threadsSeen, trial.threadsBefore + workers + 1);
    }
    trial.ExpectEverythingJoined();
  }
}

TEST(PipelineMemory, BlocksHeldAtOnceStayWithinTheBoundWhateverTheInputLength) {
  for (const int workers : {2, 3, 8}) {
    const Config config = CodecShaped();
    const size_t bound = BlocksInFlight(config, workers);
    // What the blocks of up to 8 workers take stays within a few MiB.
    EXPECT_LE(bound * static_cast<size_t>(kChunk + kCoded), size_t{4} << 20);
    for (const int blocks : {1000, 20000}) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks, " + std::to_string(workers) + " workers");
      // A sink that stalls on its first block lets the reader run as far
      // ahead as it ever may.
      SinkPlan sinkPlan;
      sinkPlan.stallOnFirstMs = 100;
      // slowOdd is off: the stalled sink alone should hold the run back.
      Trial trial(workers, SourcePlan{blocks}, CoderPlan{kNoBlock, -2, kNoBlock, false}, sinkPlan);
      const Outcome outcome = trial.Run(config);
      EXPECT_EQ(outcome.blocksConsumed, static_cast<uint64_t>(blocks));
      // Equality, not just a limit: the reader must use the whole allowance during the stall and
      // never go beyond it, for 1000 blocks as for 20000.
      EXPECT_EQ(trial.source.mostHeld.load(), bound);
      // As many distinct input buffers as the bound, so storage is reused instead of growing with
      // the stream.
      EXPECT_EQ(trial.source.buffers.size(), bound);
    }
  }
  EXPECT_EQ(BlocksInFlight(CodecShaped(), 1), 1u);
}

// How a run is made to stop early, and what it must give then.
struct StopCase {
  const char* name;
  SourcePlan source;
  CoderPlan coder;
  SinkPlan sink;
  Stage stage;
  int code;
  uint64_t consumed;  // blocks the sink accepted before the stop
};

TEST(PipelineFailure, EachStageStopsTheRunAtItsBlockWithItsCodeForEveryWorkerCount) {
  // The braces fill the plans' fields in the order declared. {100, 37, -11} is a stream of 100
  // blocks whose source fails at block 37 with -11; blocks 0 to 36 come before it, hence 37
  // consumed. The last two rows hold two failures each, and the one at the earlier block must be
  // reported.
  const StopCase cases[] = {
      {"source fails at the first block", {100, 0, -11}, {}, {}, Stage::kSource, -11, 0},
      {"source fails midway", {100, 37, -11}, {}, {}, Stage::kSource, -11, 37},
      {"source fails at a job boundary", {100, 32, -13}, {}, {}, Stage::kSource, -13, 32},
      {"worker fails on the first block", {100}, {0, -2}, {}, Stage::kWorker, -2, 0},
      {"worker fails midway", {100}, {37, -2}, {}, Stage::kWorker, -2, 37},
      {"worker fails on the last block", {100}, {99, -5}, {}, Stage::kWorker, -5, 99},
      {"sink fails on the first block", {100}, {}, {0, -3}, Stage::kSink, -3, 0},
      {"sink fails midway", {100}, {}, {37, -3}, Stage::kSink, -3, 37},
      {"resume after a barrier fails", {100, kNoBlock, -11, kNoBlock, 40, 40, -1}, {}, {}, Stage::kSource, -1, 40},
      {"sink fails before a worker that fails later", {100}, {60, -2}, {20, -3}, Stage::kSink, -3, 20},
      {"worker fails before the source does", {100, 50, -11}, {20, -2}, {}, Stage::kWorker, -2, 20},
  };
  for (const StopCase& c : cases) {
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
      Trial trial(workers, c.source, c.coder, c.sink);
      const Outcome outcome = trial.Run(CodecShaped());
      // The result must follow stream order, not time: with several workers the source may reach
      // its failure at block 50 before block 20 has been transformed, yet the worker's failure at
      // 20 is expected.
      EXPECT_EQ(outcome.stage, c.stage);
      EXPECT_EQ(outcome.code, c.code);
      EXPECT_EQ(outcome.blocksConsumed, c.consumed);
      // Exactly the blocks before the stop, and for a sink that failed the
      // block it failed on: nothing behind it.
      const size_t received = c.consumed + (c.stage == Stage::kSink ? 1 : 0);
      // For the sink failing at block 37 that is 38 received and 37 consumed.
      EXPECT_EQ(trial.sink.numbers.size(), received);
      trial.ExpectPrefix(static_cast<int>(c.consumed));
      trial.ExpectEverythingJoined();
    }
  }
}

TEST(PipelineFailure, AnExceptionInAnyStageReachesTheCallerOnlyAfterEveryThreadIsJoined) {
  struct ThrowCase {
    const char* name;
    SourcePlan source;
    CoderPlan coder;
    SinkPlan sink;
  };
  const ThrowCase cases[] = {
      {"source", {300, kNoBlock, -11, 123}, {}, {}},
      {"worker", {300}, {kNoBlock, -2, 123}, {}},
      {"sink", {300}, {}, {kNoBlock, -3, 123}},
  };
  for (const ThrowCase& c : cases) {
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE(std::string(c.name) + " throws, " + std::to_string(workers) + " workers");
      Trial trial(workers, c.source, c.coder, c.sink);
      // The exception would leave Trial::Run before its AfterRun, so the test takes the counts
      // around the call itself.
      trial.threadsBefore = ThreadsInProcess();
      EXPECT_THROW(pipeline::Run(CodecShaped(), trial.source, trial.coders.pointers.data(), workers, trial.sink),
                   std::runtime_error);
      trial.AfterRun();
      // The sink may have received fewer than 123 blocks when the exception stops the run, so only
      // what arrived is checked. A sink that throws has recorded block 123 as well, and the
      // minimum leaves that one out.
      trial.ExpectPrefix(std::min<int>(123, static_cast<int>(trial.sink.numbers.size())));
      trial.ExpectEverythingJoined();
    }
  }
}

TEST(PipelineBarrier, ResumeRunsOnTheCallingThreadOnceEveryEarlierBlockIsConsumed) {
  // Every block, at a job boundary, inside a job, rarely.
  for (const int every : {1, 16, 50, 333}) {
    for (const int workers : kWorkerCounts) {
      SCOPED_TRACE("barrier every " + std::to_string(every) + ", " + std::to_string(workers) + " workers");
      Trial trial(workers, SourcePlan{700, kNoBlock, -11, kNoBlock, every});
      const Outcome outcome = trial.Run(CodecShaped());
      EXPECT_EQ(outcome.blocksConsumed, 700u);
      trial.ExpectPrefix(700);
      // The division rounds down: 700 / 16 gives 43 calls, 700 / 333 gives 2. A barrier on the
      // last block counts too, so 700 / 50 gives 14.
      ASSERT_EQ(trial.source.resumeThreads.size(), static_cast<size_t>(700 / every));
      for (size_t r = 0; r < trial.source.resumeThreads.size(); ++r) {
        EXPECT_EQ(trial.source.resumeThreads[r], std::this_thread::get_id());
        EXPECT_EQ(trial.source.handedOutAtResume[r], (r + 1) * static_cast<size_t>(every));
        // Equal counts mean that nothing was still on its way between the reader and the sink when
        // Resume ran.
        EXPECT_EQ(trial.source.consumedAtResume[r], trial.source.handedOutAtResume[r])
            << "Resume ran before the sink had every block handed out before the barrier";
      }
      trial.ExpectEverythingJoined();
    }
  }
}

TEST(PipelineRefill, AReaderThatWaitsForABatchOfFreeJobsGivesTheSameBlocksWithBarriersStallsAndLeases) {
  struct RefillCase {
    const char* name;
    SourcePlan source;
    SinkPlan sink;
    bool leased;  // an observer reads the bytes later, under the lease
  };
  const RefillCase cases[] = {
      {"plain", {700}, {}, false},
      {"barrier every 50 blocks", {700, kNoBlock, -11, kNoBlock, 50}, {}, false},
      {"barrier at every block", {120, kNoBlock, -11, kNoBlock, 1}, {}, false},
      {"the sink stalls on its first block", {700}, {kNoBlock, -3, kNoBlock, kNoBlock, 50}, false},
      {"bytes held under the lease", {700}, {}, true},
  };
  // One job at a time, part of the ring, the whole ring, and more than it.
  for (const int refill : {1, 2, 5, 16, 1000}) {
    for (const RefillCase& c : cases) {
      for (const int workers : kWorkerCounts) {
        SCOPED_TRACE(std::string(c.name) + ", refill " + std::to_string(refill) + ", " + std::to_string(workers) +
                     " workers");
        Trial trial(workers, c.source, {}, c.sink);
        // Built in all cases but attached only in the leased one. Its thread exists before Run
        // takes the first count, so the thread check holds either way.
        LaterReader observer;
        Config config = CodecShaped();
        config.blocksPerJob = 2;
        config.refillJobs = refill;
        if (c.leased) config.observer = &observer;
        const Outcome outcome = trial.Run(config);
        EXPECT_EQ(outcome.stage, Stage::kNone);
        EXPECT_EQ(outcome.blocksConsumed, static_cast<uint64_t>(c.source.blocks));
        trial.ExpectPrefix(c.source.blocks);
        // Only an upper limit here: a reader that waits for several free jobs, or stops at
        // barriers, need not fill the whole allowance.
        EXPECT_LE(trial.source.mostHeld.load(), BlocksInFlight(config, workers));
        if (c.source.barrierEvery > 0) {
          for (size_t r = 0; r < trial.source.resumeThreads.size(); ++r) {
            EXPECT_EQ(trial.source.consumedAtResume[r], trial.source.handedOutAtResume[r]);
          }
        }
        if (c.leased) {
          EXPECT_EQ(observer.holds.load(), 0) << "Run returned while the storage was still held";
        }
        trial.ExpectEverythingJoined();
      }
    }
  }
}

TEST(PipelineCancel, ACancelSeenInTheSinkStopsBeforeTheNextBlock) {
  for (const int workers : kWorkerCounts) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    std::atomic<bool> cancel{false};
    SinkPlan sinkPlan;
    // The flag is set while block 37 is being consumed. That block is still accepted, which makes
    // 38 consumed, blocks 0 to 37, and block 38 must not reach the sink.
    sinkPlan.cancelOn = 37;
    sinkPlan.cancel = &cancel;
    Trial trial(workers, SourcePlan{500}, {}, sinkPlan);
    Config config = CodecShaped();
    config.cancel = &cancel;
    config.cancelCode = -20;
    const Outcome outcome = trial.Run(config);
    EXPECT_EQ(outcome.stage, Stage::kCancel);
    EXPECT_EQ(outcome.code, -20);
    EXPECT_EQ(outcome.blocksConsumed, 38u);
    EXPECT_EQ(trial.sink.numbers.size(), 38u);
    trial.ExpectPrefix(38);
    trial.ExpectEverythingJoined();
  }
}

TEST(PipelineCancel, ACancelFromAnotherThreadStopsAnEndlessStreamAndJoinsEveryWorker) {
  for (const int workers : kWorkerCounts) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    std::atomic<bool> cancel{false};
    // About a billion blocks, far more than the run gets through before the cancel, so reaching
    // the end of the stream cannot pass for a stop.
    Trial trial(workers, SourcePlan{1 << 30});
    Config config = CodecShaped();
    config.cancel = &cancel;
    config.cancelCode = -20;
    // Counted before the signaller starts. Together with the join ahead of AfterRun this keeps the
    // signaller out of both counts, which is why the test calls pipeline::Run directly.
    trial.threadsBefore = ThreadsInProcess();
    // The cancel comes once the stream is under way (a block consumed),
    // however slowly a loaded machine starts the workers.
    std::thread signaller([&] {
      while (trial.sink.consumed.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancel.store(true);
    });
    const Outcome outcome = pipeline::Run(config, trial.source, trial.coders.pointers.data(), workers, trial.sink);
    signaller.join();
    trial.AfterRun();
    EXPECT_EQ(outcome.stage, Stage::kCancel);
    EXPECT_EQ(outcome.code, -20);
    EXPECT_GT(outcome.blocksConsumed, 0u);
    // Where the cancel lands varies from run to run, so the outcome's own count says how many
    // blocks must be there, in order and correctly coded.
    trial.ExpectPrefix(static_cast<int>(outcome.blocksConsumed));
    trial.ExpectEverythingJoined();
  }
}

}  // namespace
}  // namespace vamor::pipeline::testing
