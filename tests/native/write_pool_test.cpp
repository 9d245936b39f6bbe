/*
 * Drives a WritePool with counting tasks and checks three things: that tasks run once and their
 * failures come back in ticket order, that Add holds the caller back when too much is waiting, and
 * that the pool's end finishes what is left. The tasks report through atomics and through the two
 * strings they are given. Those atomics are declared before the pool, so that they outlive it and
 * the tasks that refer to them.
 */
#include "unpack/write_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vamor {
namespace {

// Tasks that fail at the tickets given, each counting its runs.
struct Plan {
  const char* name;
  int threads;
  size_t queued;
  size_t batch;
  int tasks;
  // Sorted, so that walking it gives the failing tasks in ticket order, however a row lists them.
  std::set<int> failing;
};

TEST(WritePool, EveryTaskRunsOnceAndWaitGivesTheFailuresInTheOrderHandedOver) {
  const Plan plans[] = {
      {"no task", 3, 8, 4, 0, {}},
      {"one task, one thread", 1, 1, 1, 1, {}},
      {"fewer tasks than a batch", 4, 64, 16, 5, {3}},
      {"batches of one", 2, 4, 1, 200, {0, 199}},
      {"batches larger than the queue", 3, 4, 50, 100, {7, 8, 9}},
      {"many failures", 4, 16, 3, 300, {1, 50, 51, 120, 250, 299}},
  };
  for (const Plan& p : plans) {
    SCOPED_TRACE(p.name);
    std::vector<std::atomic<int>> runs(static_cast<size_t>(p.tasks));
    std::vector<WritePool::Failed> failed;
    {
      WritePool pool(p.threads, p.queued, p.batch);
      for (int t = 0; t < p.tasks; ++t) {
        // The task may run after this iteration has ended, so t is captured by value. runs and p
        // can be captured by reference because both outlive the pool's scope.
        const size_t ticket = pool.Add([&runs, &p, t](std::string* why, std::string* error) {
          runs[static_cast<size_t>(t)].fetch_add(1);
          if (!p.failing.count(t)) return true;
          *why = "task " + std::to_string(t) + " failed";
          *error = "error " + std::to_string(t);
          return false;
        });
        EXPECT_EQ(ticket, static_cast<size_t>(t));
      }
      failed = pool.Wait();
      for (int t = 0; t < p.tasks; ++t) EXPECT_EQ(runs[static_cast<size_t>(t)].load(), 1) << "task " << t;
      // The first Wait already handed the failures over, so a second one with no Add between them
      // must come back empty.
      EXPECT_TRUE(pool.Wait().empty()) << "a failure was told twice";
    }
    ASSERT_EQ(failed.size(), p.failing.size());
    size_t k = 0;
    for (const int t : p.failing) {
      EXPECT_EQ(failed[k].ticket, static_cast<size_t>(t));
      EXPECT_EQ(failed[k].why, "task " + std::to_string(t) + " failed");
      EXPECT_EQ(failed[k].systemError, "error " + std::to_string(t));
      ++k;
    }
  }
}

TEST(WritePool, TheCallerWaitsRatherThanLettingMoreThanTheQueueAndTheBatchesInHandWait) {
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    constexpr size_t kQueued = 6;
    constexpr size_t kBatch = 3;
    std::atomic<int> started{0};
    std::atomic<int> mostWaiting{0};
    WritePool pool(threads, kQueued, kBatch);
    for (int t = 0; t < 120; ++t) {
      pool.Add([&started](std::string*, std::string*) {
        started.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
      });
      // Tasks handed over less tasks begun. Only this thread writes the maximum, so the separate
      // load and store lose nothing. With 2 threads the bound below is 6 + 2 * 3 = 12.
      mostWaiting = std::max(mostWaiting.load(), t + 1 - started.load());
    }
    EXPECT_TRUE(pool.Wait().empty());
    EXPECT_EQ(started.load(), 120);
    // Handed over and not begun: the queue, and what the threads took in
    // their batches without beginning it yet.
    EXPECT_LE(mostWaiting.load(), static_cast<int>(kQueued + threads * kBatch));
  }
}

TEST(WritePool, ItsEndRunsWhatWasHandedOverWithoutAWait) {
  for (const size_t batch : {size_t{1}, size_t{4}, size_t{64}}) {
    SCOPED_TRACE("batches of " + std::to_string(batch));
    std::atomic<int> runs{0};
    {
      WritePool pool(3, 64, batch);
      // The count is above zero after the increment, so the task reports success. Ten tasks never
      // make up a batch of 64, which covers work that ends in an unfilled batch.
      for (int t = 0; t < 10; ++t) pool.Add([&runs](std::string*, std::string*) { return ++runs > 0; });
    }
    EXPECT_EQ(runs.load(), 10);
  }
}

}  // namespace
}  // namespace vamor
