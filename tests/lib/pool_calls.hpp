#pragma once
// The program's calls on a real pool of four workers, as the shell runs them, and their answers
// in the order they came, from whichever thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_app.hpp"
#include "shell/worker_pool.hpp"

namespace pelmor::testing {

struct PoolApp : FakeApp {
  void spawn(std::function<void()> task) const override { pool.spawn(std::move(task)); }
  mutable shell::WorkerPool pool{4};
};

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, shell::Reply>> got;

  shell::Responder to(std::string name) {
    return [this, name](shell::Reply reply) {
      std::lock_guard lock(mutex);
      got.emplace_back(name, std::move(reply));
      changed.notify_all();
    };
  }
  // Called with mutex held.
  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& answer : got) n += answer.first == name;
    return n;
  }
  // `limit` only guards against a suite that hangs; nothing is timed by it.
  bool wait_for(std::size_t count, std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return got.size() >= count; });
  }
};

}  // namespace pelmor::testing
