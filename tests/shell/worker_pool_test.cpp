#include "shell/worker_pool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace pelmor::shell {
namespace {

// Only a guard against hanging the suite when the pool is stuck; nothing here is timed.
constexpr auto kStuck = std::chrono::seconds(30);

TEST(WorkerPool, ATaskThatThrowsLeavesTheWorkerRunning) {
  WorkerPool pool(1);
  pool.spawn([] { throw std::runtime_error("body failed"); });
  pool.spawn([] { throw 7; });
  std::promise<void> after;
  pool.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(kStuck), std::future_status::ready);
}

// Dialogs wait for a person: many of them open at once must leave room for the quick tasks.
TEST(WorkerPool, BlockingWaitsDoNotTakeThePlacesOfOtherTasks) {
  constexpr int kDialogs = 8;
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool released = false;
  std::promise<void> quick;
  {
    WorkerPool pool(2);
    for (int i = 0; i < kDialogs; ++i) {
      pool.spawn([&] {
        pool.run_blocking([&] {
          std::unique_lock lock(mutex);
          ++waiting;
          changed.notify_all();
          changed.wait(lock, [&] { return released; });
        });
      });
    }
    {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, kStuck, [&] { return waiting == kDialogs; }))
          << waiting << " of " << kDialogs << " waits started";
    }
    pool.spawn([&] { quick.set_value(); });
    EXPECT_EQ(quick.get_future().wait_for(kStuck), std::future_status::ready);
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
    // And the pool still serves once the waits are over.
    std::promise<void> later;
    pool.spawn([&] { later.set_value(); });
    EXPECT_EQ(later.get_future().wait_for(kStuck), std::future_status::ready);
  }
}

TEST(WorkerPool, ABlockingWaitOutsideThePoolJustRuns) {
  WorkerPool pool(1);
  bool ran = false;
  pool.run_blocking([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace pelmor::shell
