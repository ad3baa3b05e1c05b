#pragma once
// Bodies that take turns for one resource (the database connection): they run on the worker
// pool one at a time, in the order they were posted, and while one waits for its turn it holds
// no worker. So a resource that another program holds fills this queue, never the pool.
#include <deque>
#include <functional>
#include <mutex>

#include "shell/app_handle.hpp"

namespace pelmor::shell {

class SerialQueue {
 public:
  SerialQueue() = default;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // From any thread; app's pool runs the task in its turn. A task that throws is logged and
  // the next one runs.
  void post(const AppHandle& app, std::function<void()> task);

 private:
  void run_turns();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;  // a worker is taking the tasks in turn; under mutex_
};

}  // namespace pelmor::shell
