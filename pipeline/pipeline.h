// The block pipeline: one source cutting a stream into blocks, workers that
// transform whole blocks each with a context of its own, and one sink that
// receives the results strictly in the order the source handed them out.
//
//   source (reader thread) -> workers (one thread each) -> sink (calling thread)
//
// Every block is transformed on its own, so the sink sees exactly what a
// serial loop "read a block, transform it, hand it on" would give, whatever
// the number of workers. With one worker nothing runs on another thread: the
// source, the worker and the sink take turns on the calling thread, block by
// block, in that order, and no thread is created.
//
// Memory is fixed when Run begins: a bounded number of jobs of a few blocks
// each, reused until the stream ends; it does not grow with the input.
//
// Failures are taken in stream order. A source that fails at block k, a
// worker that fails on block k and a sink that fails on block k all let the
// sink receive blocks 0 to k - 1 and nothing after; the first failure in that
// order is the outcome. Run stops and joins every thread it started before it
// returns or lets an exception through, so no worker outlives the call. The
// threads it starts take no asynchronous signals: an interrupt reaches the
// calling thread, as it does with one worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vamor::pipeline {

// A hold on the storage of one job of a parallel run: while any hold taken
// on it is kept, the reader does not fill that storage again, so that a
// thread of the observer's or the sink's own can go on reading the bytes of
// a block after the call that showed them has returned. The run does not
// end before every hold is given back.
class Lease {
 public:
  // On the calling thread during a call that was given the lease, or on any
  // thread while a hold taken on it is kept.
  virtual void Take() = 0;
  // From any thread, once for each Take.
  virtual void Return() = 0;

 protected:
  ~Lease() = default;
};

// One block: the bytes the source handed out and what a worker made of them.
// The storage belongs to the pipeline and is reused once the sink is done.
struct Block {
  uint8_t* input = nullptr;
  int32_t inputLength = 0;
  int32_t inputCapacity = 0;
  uint8_t* output = nullptr;
  int32_t outputLength = 0;
  int32_t outputCapacity = 0;
  // The hold on this block's storage, in a parallel run; null when the
  // storage is used again as soon as the call returns (one worker).
  Lease* lease = nullptr;
};

// What Source::Next reports besides a failure code (which is negative).
constexpr int kBlockReady = 1;  // the block holds the next piece of the stream
constexpr int kStreamEnd = 0;   // no more blocks; the block is unused
constexpr int kBarrier = 2;     // the block is unused; call Resume once the sink has caught up

// Hands out the stream, one block at a time. Next runs on one thread at a
// time (the reader thread, or the calling thread with one worker).
class Source {
 public:
  virtual ~Source() = default;
  // Fills block.input and block.inputLength. Returns kBlockReady, kStreamEnd,
  // kBarrier, or a negative failure code.
  virtual int Next(Block& block) = 0;
  // After kBarrier: runs on the calling thread once the sink has received
  // every block handed out before it (the place for a disk prompt between
  // volumes). Returns 0 to go on reading, or a negative failure code.
  virtual int Resume() { return 0; }
};

// Transforms one block with a context of its own; one Worker per thread.
class Worker {
 public:
  virtual ~Worker() = default;
  // Reads block.input[0, inputLength) and fills block.output and
  // block.outputLength. Returns 0, or a negative failure code.
  virtual int Transform(Block& block) = 0;
};

// Receives the transformed blocks in stream order, on the calling thread.
class Sink {
 public:
  virtual ~Sink() = default;
  // Returns 0, or a negative failure code.
  virtual int Consume(const Block& block) = 0;
  // As Observer::LeaseEnds, for holds the sink took on block.lease.
  virtual void LeaseEnds() {}
};

// Sees the raw bytes of the stream in order, on the calling thread, just
// before the sink receives the block that holds them. The bytes are valid
// during the call only.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void Observe(const uint8_t* bytes, size_t count) = 0;
  // The same, in a parallel run: the bytes stay valid for as long as a hold
  // taken on lease is kept. By default they are seen by Observe.
  virtual void ObserveLeased(const uint8_t* bytes, size_t count, Lease& lease) {
    static_cast<void>(lease);
    Observe(bytes, count);
  }
  // The lease of the last ObserveLeased is offered no more (its job is
  // done, or the run ends): whatever the observer gathered on it without
  // handing it on must be handed on now, since the run waits for its holds.
  virtual void LeaseEnds() {}
};

// Which side of a block holds the raw stream: the input when the workers
// encode it, the output when they decode it.
enum class RawSide { kInput, kOutput };

struct Config {
  int32_t inputCapacity = 0;   // bytes one block's input can hold
  int32_t outputCapacity = 0;  // bytes one block's output can hold
  int blocksPerJob = 8;        // blocks a worker takes at a time
  int jobsPerWorker = 3;       // jobs in flight per worker
  // Once the ring is full, the reader waits until this many jobs are free
  // before it fills the next (1: as soon as one is), so that a reader
  // faster than the rest wakes once per batch of jobs, not once per job.
  int refillJobs = 1;
  Observer* observer = nullptr;
  RawSide rawSide = RawSide::kInput;
  // Set (from a signal handler, say) to stop at the next block; Run then
  // gives cancelCode.
  const std::atomic<bool>* cancel = nullptr;
  int cancelCode = -1;
  // With one worker: the one block, in the caller's storage (a codec's own
  // buffers, say), so that the run allocates nothing. Not used otherwise.
  Block* callerBlock = nullptr;
};

// Where the outcome came from.
enum class Stage { kNone, kSource, kWorker, kSink, kCancel };

struct Outcome {
  Stage stage = Stage::kNone;
  int code = 0;                // 0, or the failure code of the stage
  uint64_t blocksConsumed = 0;  // blocks the sink received and accepted
};

// Blocks held at most at once for a given number of workers: the memory of
// a run is this many times inputCapacity + outputCapacity.
size_t BlocksInFlight(const Config& config, int workerCount);

// Runs the stream through workers[0, workerCount) into sink. workerCount 1
// (or less) runs everything on the calling thread and creates no thread.
Outcome Run(const Config& config, Source& source, Worker* const* workers, int workerCount, Sink& sink);

}  // namespace vamor::pipeline
