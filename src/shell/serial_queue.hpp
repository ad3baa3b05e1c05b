#pragma once
// Bodies that take turns for one resource (the database connection, the speech tool): they run
// one at a time, in the order they were posted, and while one waits for its turn it holds no
// worker. So a resource that another program holds fills this queue, never the pool.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "shell/app_handle.hpp"

namespace pelmor::shell {

// Where a queue's turns run.
enum class Turns {
  // On the worker pool: for turns bounded by seconds (a database call waits for a lock at most
  // its deadline). The running turn holds one worker.
  on_pool,
  // On a thread of the queue's own, started when work arrives and ended when none is left: for
  // turns that wait minutes on a child process or the network, which would otherwise keep a
  // worker from every other command for as long.
  on_own_thread,
};

class SerialQueue {
 public:
  explicit SerialQueue(Turns turns = Turns::on_pool) : turns_(turns) {}
  // Waits for the queue's own thread to finish its last turn.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // From any thread; the task runs in its turn, on app's pool or on the queue's own thread. A
  // task that throws is logged and the next one runs.
  void post(const AppHandle& app, std::function<void()> task);

 private:
  void run_turns();

  const Turns turns_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool running_ = false;  // a worker or the own thread is taking the tasks in turn; under mutex_
  std::thread thread_;    // the own thread, once started; under mutex_
};

}  // namespace pelmor::shell
