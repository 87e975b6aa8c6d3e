#include "pipeline/task_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace pipeline {

TaskPool::TaskPool(int threads, std::function<void()> finished) : finished_(std::move(finished)) {
  for (int i = 0; i < std::max(1, threads); ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (workers_.empty()) throw;
      break;  // fewer threads than asked: the tasks still run, in order
    }
  }
}

TaskPool::~TaskPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
  // `dropped` goes here, outside the lock: its futures learn of it.
}

void TaskPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace pipeline
