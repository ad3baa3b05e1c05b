#pragma once
// Work handed from any thread to one consumer thread (the main loop) in batches: the first task
// into an idle queue asks for one wake-up, and that wake-up runs every task queued by the time it
// is done, in order. A burst of replies so costs one wake-up of the main loop, not one per reply.
#include <deque>
#include <functional>
#include <mutex>

namespace pelmor::shell {

class BatchedQueue {
 public:
  // wake is called when a push finds no wake-up pending; it must arrange for drain() to run soon
  // on the consumer thread (it is called with no lock held and must not drain itself).
  explicit BatchedQueue(std::function<void()> wake);
  BatchedQueue(const BatchedQueue&) = delete;
  BatchedQueue& operator=(const BatchedQueue&) = delete;

  // From any thread.
  void push(std::function<void()> task);
  // On the consumer thread: runs the queued tasks in the order they were pushed, those pushed
  // while it runs included. Tasks must not run a nested main loop (a dialog): the rest would wait.
  // Called again from inside a task, it returns at once and the outer call goes on.
  void drain();
  // On the consumer thread: runs task now, after the tasks already queued, so that it keeps its
  // place behind work that finished earlier.
  void run_now(std::function<void()> task);

 private:
  static void run(std::function<void()>& task);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;  // a wake-up is pending or a drain is under way; under mutex_
  bool draining_ = false;   // on the consumer thread only
};

}  // namespace pelmor::shell
