/*
 * Runs tasks on a few threads, a batch at a time, and gathers their failures. Add queues a task
 * and blocks while the queue is full, Loop takes batches and runs them outside the lock, and Wait
 * returns once nothing is queued or running. One mutex guards the queue, counters and flags.
 */
#include "unpack/write_pool.h"

#include <algorithm>
#include <system_error>

#include "platform/threads.h"

namespace vamor {

// The batch is capped at the capacity, since threads sleep until a full batch is queued and Add
// would otherwise wait for room forever: queued 4 and batch 10 give a batch of 4.
WritePool::WritePool(int threads, size_t queued, size_t batch)
    : m_capacity(std::max<size_t>(queued, 1)), m_batch(std::min(std::max<size_t>(batch, 1), m_capacity)) {
  for (int t = 0; t < std::max(threads, 1); ++t) {
    try {
      m_threads.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      break;  // fewer threads write the same files
    }
  }
}

WritePool::~WritePool() {
  Wait();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void WritePool::Run(Queued& q) {
  Failed failed;
  bool done = false;
  try {
    done = q.task(&failed.why, &failed.systemError);
  } catch (const std::exception& e) {
    failed.why = e.what();
  }
  if (done) return;
  failed.ticket = q.ticket;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failed.push_back(std::move(failed));
}

size_t WritePool::Add(Task task) {
  std::unique_lock<std::mutex> lock(m_mutex);
  Queued q{m_next++, std::move(task)};
  if (m_threads.empty()) {
    // Run locks the same mutex to record a failure, so it is let go first.
    lock.unlock();
    Run(q);
    return q.ticket;
  }
  if (m_queue.size() >= m_capacity) {
    ++m_roomWaiters;
    m_room.wait(lock, [&] { return m_queue.size() < m_capacity; });
    --m_roomWaiters;
  }
  const size_t ticket = q.ticket;
  m_queue.push_back(std::move(q));
  const bool wake = m_queue.size() % m_batch == 0;
  lock.unlock();
  if (wake) m_work.notify_one();
  return ticket;
}

std::vector<WritePool::Failed> WritePool::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_flush = true;
  m_work.notify_all();
  // Threads notify m_room only while this count is above zero, so Wait counts itself in.
  ++m_roomWaiters;
  m_room.wait(lock, [&] { return m_queue.empty() && m_running == 0; });
  --m_roomWaiters;
  m_flush = false;
  std::vector<Failed> failed = std::move(m_failed);
  m_failed.clear();
  std::sort(failed.begin(), failed.end(), [](const Failed& a, const Failed& b) { return a.ticket < b.ticket; });
  return failed;
}

void WritePool::Loop() {
  platform::KeepSignalsAway();
  std::vector<Queued> taken;
  for (;;) {
    bool wake = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // A batch counts as running until its last task is done; its tasks are destroyed before the
      // lock is released, so before Wait can return.
      m_running -= taken.size();
      wake = m_roomWaiters > 0 && !taken.empty();
      taken.clear();
      if (wake) m_room.notify_all();
      m_work.wait(lock, [&] { return m_stop || m_queue.size() >= m_batch || (m_flush && !m_queue.empty()); });
      // Only m_stop ends the wait with an empty queue, as m_batch is at least 1.
      if (m_queue.empty()) return;
      while (!m_queue.empty() && taken.size() < m_batch) {
        taken.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
      }
      m_running += taken.size();
      wake = m_roomWaiters > 0;
      // More than one batch waits: another thread can take the next.
      if (m_queue.size() >= m_batch) m_work.notify_one();
    }
    if (wake) m_room.notify_all();
    for (Queued& q : taken) Run(q);
  }
}

}  // namespace vamor
