// The pipeline's two roads: all stages in turn on the calling thread (one
// worker), and a reader thread, worker threads and the calling thread as the
// ordered sink (more than one).
//
// Jobs form a ring. The reader fills job s (s counts from 0), the workers
// take jobs in the order they were filled and finish them in any order, and
// the sink takes job s only when it is finished, so blocks come out in the
// order they went in. Job s reuses the storage of job s - jobCount, which the
// reader may fill only after the sink has released it: that is the bound on
// memory. One mutex guards the counters; the blocks themselves are handed
// from stage to stage through them and are never touched by two threads at
// once. The observer and the sink may keep reading a job's storage after the
// sink has released it (hashing it on threads of their own) by holding its
// lease: the reader then waits for the last hold to go before it refills it,
// and the run ends only once no hold is left.
#include "pipeline/pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace vamor::pipeline {
namespace {

// How a job's filling ended, besides the source's own results.
constexpr int kReaderStopped = 3;  // the reader saw the cancel request

bool Cancelled(const Config& config) { return config.cancel && config.cancel->load(std::memory_order_relaxed); }

void ObserveRaw(const Config& config, const Block& block) {
  if (!config.observer) return;
  const bool input = config.rawSide == RawSide::kInput;
  const uint8_t* bytes = input ? block.input : block.output;
  const auto count = static_cast<size_t>(input ? block.inputLength : block.outputLength);
  if (block.lease) {
    config.observer->ObserveLeased(bytes, count, *block.lease);
  } else {
    config.observer->Observe(bytes, count);
  }
}

// The fixed storage of a run: count blocks with their input and output bytes.
// The inputs lie back to back, and so do the outputs, so that the full
// blocks of a job are one run of bytes on either side.
class BlockStore {
 public:
  BlockStore(const Config& config, size_t count)
      : inputCapacity_(std::max<int32_t>(config.inputCapacity, 0)),
        outputCapacity_(std::max<int32_t>(config.outputCapacity, 0)),
        bytes_(new uint8_t[count * (static_cast<size_t>(inputCapacity_) + outputCapacity_)]),
        blocks_(count) {
    uint8_t* inputs = bytes_.get();
    uint8_t* outputs = inputs + count * static_cast<size_t>(inputCapacity_);
    for (Block& block : blocks_) {
      block.input = inputs;
      block.inputCapacity = inputCapacity_;
      inputs += inputCapacity_;
      block.output = outputs;
      block.outputCapacity = outputCapacity_;
      outputs += outputCapacity_;
    }
  }
  Block& operator[](size_t index) { return blocks_[index]; }

 private:
  int32_t inputCapacity_;
  int32_t outputCapacity_;
  std::unique_ptr<uint8_t[]> bytes_;
  std::vector<Block> blocks_;
};

// Takes one block through the stages: transform, observe, consume.
// Returns kNone when the sink accepted it.
Outcome PassBlock(const Config& config, Worker& worker, Block& block, Sink& sink) {
  const int transformed = worker.Transform(block);
  if (transformed != 0) return Outcome{Stage::kWorker, transformed, 0};
  ObserveRaw(config, block);
  const int consumed = sink.Consume(block);
  if (consumed != 0) return Outcome{Stage::kSink, consumed, 0};
  return Outcome{};
}

Outcome RunInlineIn(const Config& config, Block& block, Source& source, Worker& worker, Sink& sink) {
  Outcome outcome;
  for (;;) {
    if (Cancelled(config)) return Outcome{Stage::kCancel, config.cancelCode, outcome.blocksConsumed};
    block.inputLength = 0;
    block.outputLength = 0;
    const int next = source.Next(block);
    if (next == kBlockReady) {
      const Outcome passed = PassBlock(config, worker, block, sink);
      if (passed.stage != Stage::kNone) return Outcome{passed.stage, passed.code, outcome.blocksConsumed};
      ++outcome.blocksConsumed;
    } else if (next == kBarrier) {
      const int resumed = source.Resume();
      if (resumed < 0) return Outcome{Stage::kSource, resumed, outcome.blocksConsumed};
    } else if (next < 0) {
      return Outcome{Stage::kSource, next, outcome.blocksConsumed};
    } else {
      return outcome;
    }
  }
}

Outcome RunInline(const Config& config, Source& source, Worker& worker, Sink& sink) {
  if (config.callerBlock) return RunInlineIn(config, *config.callerBlock, source, worker, sink);
  BlockStore store(config, 1);
  return RunInlineIn(config, store[0], source, worker, sink);
}

class ParallelRun;

// The holds on one job's storage.
class JobLease final : public Lease {
 public:
  void Take() override { holds.fetch_add(1, std::memory_order_relaxed); }
  void Return() override;
  bool Free() const { return holds.load(std::memory_order_acquire) == 0; }
  ParallelRun* run = nullptr;
  std::atomic<int> holds{0};
};

struct Job {
  JobLease lease;
  size_t first = 0;    // index of its first block in the store
  int count = 0;       // blocks the source filled
  int end = kBlockReady;  // how the filling ended: full, end, barrier, stopped or a failure
  int failedAt = -1;   // first block a worker failed on
  int failCode = 0;
  bool finished = false;
};

class ParallelRun {
 public:
  ParallelRun(const Config& config, Source& source, Worker* const* workers, int workerCount, Sink& sink)
      : config_(config),
        source_(source),
        workers_(workers),
        workerCount_(workerCount),
        sink_(sink),
        blocksPerJob_(std::max(config.blocksPerJob, 1)),
        jobs_(BlocksInFlight(config, workerCount) / static_cast<size_t>(blocksPerJob_)),
        store_(config, jobs_.size() * static_cast<size_t>(blocksPerJob_)) {
    for (size_t j = 0; j < jobs_.size(); ++j) {
      jobs_[j].first = j * static_cast<size_t>(blocksPerJob_);
      jobs_[j].lease.run = this;
      for (int i = 0; i < blocksPerJob_; ++i) store_[jobs_[j].first + i].lease = &jobs_[j].lease;
    }
  }
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;
  ~ParallelRun() {
    StopAndJoin();
    WaitForLeases();
  }

  // A hold on a job is given back: the reader, or the end of the run, may
  // be waiting for it. Under the mutex, so that the run cannot be gone
  // before the waiter is told.
  void ReturnHold(JobLease& lease) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lease.holds.fetch_sub(1, std::memory_order_acq_rel) == 1) roomCv_.notify_all();
  }

  // Starts the threads; false when not even one worker and the reader could
  // be started (nothing has been read then).
  bool Start() {
    try {
      for (int w = 0; w < workerCount_; ++w) threads_.emplace_back([this, w] { WorkerLoop(*workers_[w]); });
    } catch (const std::system_error&) {
      // Fewer workers than asked for still give the same blocks.
    }
    if (threads_.empty()) return false;
    try {
      threads_.emplace_back([this] { ReaderLoop(); });
    } catch (const std::system_error&) {
      StopAndJoin();
      return false;
    }
    return true;
  }

  // The sink's loop; the observer and the sink are then told that no lease
  // is offered any more, however it ended.
  Outcome SinkLoop() {
    Outcome outcome;
    try {
      outcome = SinkJobs();
    } catch (...) {
      EndLeases();
      throw;
    }
    EndLeases();
    return outcome;
  }

  Outcome SinkJobs() {
    Outcome outcome;
    for (uint64_t seq = 0;; ++seq) {
      Job& job = JobAt(seq);
      {
        std::unique_lock<std::mutex> lock(mutex_);
        finishedCv_.wait(lock, [&] { return failure_ || (seq < filled_ && job.finished); });
        if (failure_) return outcome;  // rethrown by the caller after the join
      }
      for (int i = 0; i < job.count; ++i) {
        if (Cancelled(config_)) return Outcome{Stage::kCancel, config_.cancelCode, outcome.blocksConsumed};
        if (i == job.failedAt) return Outcome{Stage::kWorker, job.failCode, outcome.blocksConsumed};
        Block& block = store_[job.first + i];
        ObserveRaw(config_, block);
        const int consumed = sink_.Consume(block);
        if (consumed != 0) return Outcome{Stage::kSink, consumed, outcome.blocksConsumed};
        ++outcome.blocksConsumed;
      }
      EndLeases();
      if (job.end == kStreamEnd) return outcome;
      if (job.end == kReaderStopped) return Outcome{Stage::kCancel, config_.cancelCode, outcome.blocksConsumed};
      if (job.end < 0) return Outcome{Stage::kSource, job.end, outcome.blocksConsumed};
      int resumed = 0;
      if (job.end == kBarrier) resumed = source_.Resume();
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        consumed_ = seq + 1;
        resumeResult_ = resumed;
        wake = job.end == kBarrier || consumed_ >= readerNeeds_;
      }
      if (wake) roomCv_.notify_one();
      if (resumed < 0) return Outcome{Stage::kSource, resumed, outcome.blocksConsumed};
    }
  }

  // Stops every thread and waits for it and for every hold on the
  // storage; then passes on an exception that one of them raised.
  void Finish() {
    StopAndJoin();
    WaitForLeases();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  Job& JobAt(uint64_t seq) { return jobs_[seq % jobs_.size()]; }

  void EndLeases() {
    if (config_.observer) config_.observer->LeaseEnds();
    sink_.LeaseEnds();
  }

  // The holds are kept by threads that do not wait for this run, so they
  // are all given back in the end.
  void WaitForLeases() {
    std::unique_lock<std::mutex> lock(mutex_);
    roomCv_.wait(lock, [&] {
      return std::all_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return job.lease.Free(); });
    });
  }

  void StopAndJoin() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      halt_.store(true, std::memory_order_relaxed);
    }
    workCv_.notify_all();
    roomCv_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  void Fail(std::exception_ptr error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::move(error);
      failure_ = true;
      stop_ = true;
      halt_.store(true, std::memory_order_relaxed);
    }
    finishedCv_.notify_one();
    workCv_.notify_all();
    roomCv_.notify_all();
  }

  void ReaderLoop() {
    platform::KeepSignalsAway();
    try {
      // Jobs that must be free before the reader goes on once it found the
      // ring full; never more than the ring holds.
      const uint64_t refill = std::min<uint64_t>(std::max(config_.refillJobs, 1), jobs_.size());
      for (uint64_t seq = 0;; ++seq) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          const auto room = [&](uint64_t free) {
            return stop_ || (seq - consumed_ + free <= jobs_.size() && JobAt(seq).lease.Free());
          };
          if (!room(1)) {
            // The sink wakes the reader only once that much room is made.
            readerNeeds_ = seq + refill > jobs_.size() ? seq + refill - jobs_.size() : 0;
            roomCv_.wait(lock, [&] { return room(refill); });
            readerNeeds_ = 0;
          }
          if (stop_) return;
        }
        Job& job = JobAt(seq);
        job.count = 0;
        job.end = kBlockReady;
        job.failedAt = -1;
        job.finished = false;
        while (job.count < blocksPerJob_) {
          if (halt_.load(std::memory_order_relaxed)) return;
          if (Cancelled(config_)) {
            job.end = kReaderStopped;
            break;
          }
          Block& block = store_[job.first + job.count];
          block.inputLength = 0;
          block.outputLength = 0;
          const int next = source_.Next(block);
          if (next != kBlockReady) {
            job.end = next < 0 || next == kBarrier ? next : kStreamEnd;
            break;
          }
          ++job.count;
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          filled_ = seq + 1;
        }
        workCv_.notify_one();
        if (job.end == kBlockReady) continue;
        if (job.end != kBarrier) return;
        // The sink runs Resume on the calling thread once it has taken this
        // job; reading goes on only after that.
        std::unique_lock<std::mutex> lock(mutex_);
        roomCv_.wait(lock, [&] { return stop_ || consumed_ > seq; });
        if (stop_ || resumeResult_ < 0) return;
      }
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  void WorkerLoop(Worker& worker) {
    platform::KeepSignalsAway();
    try {
      for (;;) {
        uint64_t seq = 0;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          workCv_.wait(lock, [&] { return stop_ || claimed_ < filled_; });
          if (stop_) return;
          seq = claimed_++;
        }
        Job& job = JobAt(seq);
        for (int i = 0; i < job.count && !halt_.load(std::memory_order_relaxed); ++i) {
          const int transformed = worker.Transform(store_[job.first + i]);
          if (transformed != 0) {
            job.failedAt = i;
            job.failCode = transformed;
            break;
          }
        }
        bool oldest = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          job.finished = true;
          oldest = seq == consumed_;
        }
        if (oldest) finishedCv_.notify_one();
      }
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  const Config& config_;
  Source& source_;
  Worker* const* workers_;
  int workerCount_;
  Sink& sink_;
  int blocksPerJob_;
  std::vector<Job> jobs_;
  BlockStore store_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable workCv_;      // workers: a job was filled, or stop
  std::condition_variable finishedCv_;  // sink: the oldest job is finished, or a thread failed
  std::condition_variable roomCv_;      // reader: a job was released, a lease freed, or stop
  uint64_t filled_ = 0;    // jobs the reader has filled
  uint64_t claimed_ = 0;   // jobs the workers have taken
  uint64_t consumed_ = 0;  // jobs the sink has released
  uint64_t readerNeeds_ = 0;  // consumed_ the waiting reader has room at
  int resumeResult_ = 0;   // what the last Resume gave
  bool stop_ = false;
  bool failure_ = false;   // a thread raised error_
  std::exception_ptr error_;
  // stop_ as seen between blocks without the mutex: a stopped run ends the
  // job in hand early.
  std::atomic<bool> halt_{false};
};

void JobLease::Return() { run->ReturnHold(*this); }

}  // namespace

size_t BlocksInFlight(const Config& config, int workerCount) {
  if (workerCount <= 1) return 1;
  const size_t jobs = static_cast<size_t>(workerCount) * static_cast<size_t>(std::max(config.jobsPerWorker, 1));
  return std::max<size_t>(jobs, 2) * static_cast<size_t>(std::max(config.blocksPerJob, 1));
}

Outcome Run(const Config& config, Source& source, Worker* const* workers, int workerCount, Sink& sink) {
  if (workerCount <= 1) return RunInline(config, source, *workers[0], sink);
  ParallelRun run(config, source, workers, workerCount, sink);
  if (!run.Start()) return RunInline(config, source, *workers[0], sink);
  Outcome outcome = run.SinkLoop();
  run.Finish();
  return outcome;
}

}  // namespace vamor::pipeline
