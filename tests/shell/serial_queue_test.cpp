#include "shell/serial_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "shell/worker_pool.hpp"

namespace pelmor::shell {
namespace {

// Only a guard against hanging the suite when the pool is stuck; nothing here is timed.
constexpr auto kStuck = std::chrono::seconds(30);

// The fake's spawn on a real pool of workers.
struct PoolApp : testing::FakeApp {
  explicit PoolApp(std::size_t workers) : pool(workers) {}
  void spawn(std::function<void()> task) const override { pool.spawn(std::move(task)); }
  mutable WorkerPool pool;
};

// Many tasks waiting for one resource (a lock another program holds) hold one worker between
// them: the rest of the pool goes on with other work.
TEST(SerialQueue, TasksWaitingInTurnLeaveThePoolToOtherWork) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<int> order;
  std::promise<void> other;
  // The queue outlives the pool, whose workers finish its tasks as it stops.
  SerialQueue queue;
  {
    PoolApp app(2);
    for (int i = 0; i < 64; ++i) {
      queue.post(app, [&, i] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        order.push_back(i);
      });
    }
    app.spawn([&] { other.set_value(); });
    EXPECT_EQ(other.get_future().wait_for(kStuck), std::future_status::ready)
        << "the queued tasks took every worker";
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
  std::vector<int> want(64);
  for (int i = 0; i < 64; ++i) want[i] = i;
  EXPECT_EQ(order, want) << "in turn, in the order posted";
}

// Turns that last minutes run on the queue's own thread: even the pool's only worker stays free,
// and the queue takes work again after its thread has ended.
TEST(SerialQueue, TurnsOnTheirOwnThreadHoldNoWorker) {
  std::promise<void> released, other;
  SerialQueue queue(Turns::on_own_thread);
  PoolApp app(1);
  std::vector<std::thread::id> threads;
  queue.post(app, [&] {
    threads.push_back(std::this_thread::get_id());
    released.get_future().wait();
  });
  app.spawn([&] { other.set_value(); });
  EXPECT_EQ(other.get_future().wait_for(kStuck), std::future_status::ready)
      << "the turn took the pool's worker";
  released.set_value();
  for (int round = 0; round < 2; ++round) {
    std::promise<void> done;
    queue.post(app, [&] {
      threads.push_back(std::this_thread::get_id());
      done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(kStuck), std::future_status::ready) << round;
    // Let the thread find the queue empty and end, so that the next post starts another.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(threads.size(), 3u);
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SerialQueue, ATaskThatThrowsLeavesTheQueueRunning) {
  std::promise<void> after;
  SerialQueue queue;
  {
    PoolApp app(1);
    queue.post(app, [] { throw std::runtime_error("body failed"); });
    queue.post(app, [] { throw 7; });
    queue.post(app, [&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(kStuck), std::future_status::ready);
  }
}

}  // namespace
}  // namespace pelmor::shell
