// Small files written off the calling thread: each is a task that one of a
// few threads of the pool's own runs, in any order, while the calling thread
// goes on with the next; it waits only when the queue is full. Wait gives
// back the tasks that failed, in the order they were handed over, so that a
// caller can tell the first failure as it would have met it itself.
// The threads take no asynchronous signals: an interrupt reaches the
// calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vamor {

class WritePool {
 public:
  // A task's words when it fails: what went wrong, and what the system said.
  struct Failed {
    size_t ticket = 0;
    std::string why;
    std::string systemError;
  };
  using Task = std::function<bool(std::string* why, std::string* systemError)>;

  // threads below 1 count as 1; queued: tasks waiting at most. The threads
  // are woken once batch tasks wait (or at Wait), and each takes up to that
  // many at once, so that small tasks do not cost a wake-up each.
  WritePool(int threads, size_t queued, size_t batch);
  // Every task handed over is run, then the threads are joined.
  ~WritePool();
  WritePool(const WritePool&) = delete;
  WritePool& operator=(const WritePool&) = delete;

  // Hands task over and gives its ticket: 0, 1, 2, ... in the order of the
  // calls. Without a thread of its own (none could be started) the task
  // runs here.
  size_t Add(Task task);
  // Waits until every task handed over has run; the failures since the last
  // Wait, by ticket.
  std::vector<Failed> Wait();

 private:
  struct Queued {
    size_t ticket;
    Task task;
  };
  void Loop();
  void Run(Queued& q);

  size_t m_capacity;
  size_t m_batch;
  std::mutex m_mutex;
  std::condition_variable m_work;  // a task was queued, or stop
  std::condition_variable m_room;  // a task was taken or done
  std::deque<Queued> m_queue;
  size_t m_next = 0;     // the next ticket
  size_t m_running = 0;  // tasks taken and not done
  bool m_stop = false;
  bool m_flush = false;        // Wait or the end: the threads take what waits, however few
  int m_roomWaiters = 0;       // calls waiting for room or for the tasks to be done
  std::vector<Failed> m_failed;
  std::vector<std::thread> m_threads;
};

}  // namespace vamor
