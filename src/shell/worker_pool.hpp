#pragma once
// A pool of threads for command bodies, which block on SQLite, child processes and dialogs.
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

  // A task that throws is logged and dropped; the worker goes on with the next one.
  void spawn(std::function<void()> task);
  // Runs wait, which may block for as long as a person takes (a dialog). Called on a worker of
  // this pool, the pool first adds a worker, so the blocked one never takes a place that other
  // tasks need; the extra worker retires once it is no longer needed. Elsewhere it just runs.
  void run_blocking(const std::function<void()>& wait);
  static std::size_t default_worker_count();

 private:
  void start_worker();  // with mutex_ held
  void work();

  const std::size_t workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::size_t live_ = 0;     // workers that have not retired
  std::size_t blocked_ = 0;  // of those, the ones inside run_blocking
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> retired_;
};

}  // namespace pelmor::shell
