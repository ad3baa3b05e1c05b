#pragma once
// A fixed pool of threads for command bodies, which block on SQLite, child processes and dialogs.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmor::shell {

class WorkerPool {
 public:
  // At least 4 workers whatever the core count, since every running body holds one.
  explicit WorkerPool(std::size_t workers = default_worker_count());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);
  static std::size_t default_worker_count();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pelmor::shell
