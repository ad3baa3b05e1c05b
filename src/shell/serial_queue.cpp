#include "shell/serial_queue.hpp"

#include <exception>
#include <string>
#include <system_error>

#include "foundation/log_line.hpp"

namespace pelmor::shell {

SerialQueue::~SerialQueue() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

void SerialQueue::post(const AppHandle& app, std::function<void()> task) {
  std::unique_lock lock(mutex_);
  tasks_.push_back(std::move(task));
  if (running_) return;
  running_ = true;
  if (turns_ == Turns::on_pool) {
    lock.unlock();
    app.spawn([this] { run_turns(); });
    return;
  }
  // The thread of the last run of turns has let go of the lock for good: it ends at once.
  if (thread_.joinable()) thread_.join();
  try {
    thread_ = std::thread([this] { run_turns(); });
  } catch (const std::system_error& error) {
    // No thread to be had: the turns run here rather than never.
    foundation::log_line(std::string("a serial queue could not start its thread: ") + error.what());
    lock.unlock();
    run_turns();
  }
}

void SerialQueue::run_turns() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        running_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& error) {
      foundation::log_line(std::string("a task of a serial queue failed: ") + error.what());
    } catch (...) {
      foundation::log_line("a task of a serial queue failed with an unknown exception");
    }
  }
}

}  // namespace pelmor::shell
