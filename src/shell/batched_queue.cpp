#include "shell/batched_queue.hpp"

#include <exception>
#include <string>

#include "foundation/log_line.hpp"

namespace pelmor::shell {

BatchedQueue::BatchedQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void BatchedQueue::push(std::function<void()> task) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake = !scheduled_;
    scheduled_ = true;
  }
  if (wake && wake_) wake_();
}

void BatchedQueue::run(std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    foundation::log_line(std::string("a task handed to the main thread failed: ") + error.what());
  } catch (...) {
    foundation::log_line("a task handed to the main thread failed with an unknown exception");
  }
}

void BatchedQueue::drain() {
  if (draining_) return;
  draining_ = true;
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        // From here a push asks for a new wake-up; until here it rode on this one.
        scheduled_ = false;
        break;
      }
      batch.swap(tasks_);
    }
    for (auto& task : batch) run(task);
  }
  draining_ = false;
}

void BatchedQueue::run_now(std::function<void()> task) {
  if (!draining_) {
    bool queued;
    {
      std::lock_guard lock(mutex_);
      queued = !tasks_.empty();
    }
    if (!queued) {
      run(task);
      return;
    }
  }
  // Behind earlier work: queue it, and run the lot now unless a drain is already under way (it
  // reaches this task before it returns).
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    scheduled_ = true;  // a wake-up is pending (the queue was not empty) or a drain runs
  }
  drain();
}

}  // namespace pelmor::shell
