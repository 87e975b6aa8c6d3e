// A fixed set of worker threads taking tasks in the order submitted. With
// one thread, tasks run one after another in that order, which is what a
// reader or writer that must see frames in sequence needs. Tasks start in
// the order submitted whatever the threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace pipeline {

class TaskPool {
 public:
  // Throws std::system_error when not even one thread can be started.
  // `finished`, when given, is called on the worker after each task, once
  // the task's future is ready: a caller waiting on several pools learns
  // of it without polling.
  explicit TaskPool(int threads, std::function<void()> finished = {});
  // Drops the tasks not started (their futures report a broken promise)
  // and waits for the running ones.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  int threads() const noexcept { return static_cast<int>(workers_.size()); }

  // The task's result, or the exception it threw, through the future.
  template <typename F>
  auto Submit(F task) -> std::future<std::invoke_result_t<F>> {
    auto packaged =
        std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(task));
    auto result = packaged->get_future();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back([this, packaged] {
        (*packaged)();
        if (finished_) finished_();
      });
    }
    wake_.notify_one();
    return result;
  }

 private:
  void Work();

  std::function<void()> finished_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pipeline
