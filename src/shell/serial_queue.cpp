#include "shell/serial_queue.hpp"

#include <exception>
#include <string>

#include "foundation/log_line.hpp"

namespace pelmor::shell {

void SerialQueue::post(const AppHandle& app, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (running_) return;
    running_ = true;
  }
  app.spawn([this] { run_turns(); });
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
