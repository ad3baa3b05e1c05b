/*
 * A fixed number of threads take tasks from one queue guarded by a mutex and a condition variable.
 * When run_blocking is called on a worker of this pool, that worker counts as blocked, and an
 * extra worker starts while fewer than workers_ are free. An extra worker retires once the queue
 * is empty and live minus blocked exceeds workers_.
 */
#include "shell/worker_pool.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "foundation/log_line.hpp"

namespace pelmor::shell {

namespace {
// Set by each worker, so run_blocking can tell a worker of this pool from any other thread.
thread_local const WorkerPool* current_pool = nullptr;
}  // namespace

std::size_t WorkerPool::default_worker_count() {
  // hardware_concurrency may return 0, which still gives 4.
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t workers) : workers_(std::max<std::size_t>(1, workers)) {
  std::lock_guard lock(mutex_);
  threads_.reserve(workers_);
  for (std::size_t i = 0; i < workers_; ++i) start_worker();
}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // Workers start no others once stopping, so the list is final after the lock above.
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  // Workers exit only when the queue is empty, so tasks queued before destruction still run first.
  for (auto& thread : threads) thread.join();
}

void WorkerPool::start_worker() {
  // Threads that retired earlier have left their loop; joining them keeps the list short.
  for (auto id : retired_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  retired_.clear();
  ++live_;
  threads_.emplace_back([this] { work(); });
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::run_blocking(const std::function<void()>& wait) {
  if (current_pool != this) {
    wait();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    ++blocked_;
    // Example: with 4 workers all live, one blocking call leaves 4 − 1 = 3 free, so a fifth
    // starts. When the call returns, 5 − 0 > 4, and one idle worker retires.
    if (!stopping_ && live_ - blocked_ < workers_) start_worker();
  }
  struct Unblock {
    WorkerPool& pool;
    ~Unblock() {
      {
        std::lock_guard lock(pool.mutex_);
        --pool.blocked_;
      }
      // An idle extra worker may now retire.
      pool.ready_.notify_all();
    }
  } unblock{*this};
  wait();
}

void WorkerPool::work() {
  current_pool = this;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock,
                  [this] { return stopping_ || !queue_.empty() || live_ - blocked_ > workers_; });
      if (queue_.empty() && (stopping_ || live_ - blocked_ > workers_)) {
        if (!stopping_) {
          --live_;
          // A thread cannot join itself, so its id is left for start_worker to join.
          retired_.push_back(std::this_thread::get_id());
        }
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& error) {
      foundation::log_line(std::string("a task of the worker pool failed: ") + error.what());
    } catch (...) {
      foundation::log_line("a task of the worker pool failed with an unknown exception");
    }
  }
}

}  // namespace pelmor::shell
