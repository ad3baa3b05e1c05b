#include "shell/batched_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelmor::shell {
namespace {

TEST(BatchedQueue, ABurstFromManyThreadsCostsOneWakeUpAndEveryTaskRunsOnceInItsThreadsOrder) {
  std::atomic<int> wakes = 0;
  BatchedQueue queue([&] { ++wakes; });
  constexpr int kThreads = 8, kEach = 125;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) queue.push([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wakes, 1);
  queue.drain();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t(kEach)) << t;
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[t][i], i) << t;
  }
  // Drained, the queue asks again for the next batch, and a spare wake-up finds nothing to do.
  queue.drain();
  queue.push([] {});
  EXPECT_EQ(wakes, 2);
}

TEST(BatchedQueue, WorkPushedWhileDrainingRidesOnTheSameWakeUp) {
  int wakes = 0;
  BatchedQueue queue([&] { ++wakes; });
  std::vector<std::string> order;
  queue.push([&] {
    order.push_back("a");
    std::thread([&] { queue.push([&] { order.push_back("c"); }); }).join();
    queue.drain();  // from inside a task: returns at once, the outer drain goes on
    order.push_back("b");
  });
  queue.drain();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(wakes, 1);
}

TEST(BatchedQueue, RunNowGoesBehindQueuedWorkAndAtOnceWhenNothingWaits) {
  int wakes = 0;
  BatchedQueue queue([&] { ++wakes; });
  std::vector<std::string> order;
  queue.run_now([&] { order.push_back("alone"); });
  EXPECT_EQ(order, std::vector<std::string>{"alone"});
  EXPECT_EQ(wakes, 0);

  std::thread([&] {
    queue.push([&] { order.push_back("first"); });
    queue.push([&] { order.push_back("second"); });
  }).join();
  queue.run_now([&] { order.push_back("now"); });
  EXPECT_EQ(order, (std::vector<std::string>{"alone", "first", "second", "now"}));
  // The wake-up the pushes asked for still comes; it finds nothing to run twice.
  queue.drain();
  EXPECT_EQ(order.size(), 4u);
  EXPECT_EQ(wakes, 1);
}

TEST(BatchedQueue, ATaskThatThrowsDoesNotStopTheRest) {
  BatchedQueue queue([] {});
  int ran = 0;
  queue.push([] { throw std::runtime_error("broken reply"); });
  queue.push([&] { ++ran; });
  queue.drain();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace pelmor::shell
