#include "shell/quit_hooks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace pelmor::shell {
namespace {

// The hooks run once per process: each case starts from a process that has not quit yet, and
// leaves it so for the next.
struct QuitHooks : ::testing::Test {
  void SetUp() override { reset_quit_for_tests(); }
  void TearDown() override { reset_quit_for_tests(); }
};

TEST_F(QuitHooks, RunOnceInTheOrderTheyWereAdded) {
  std::vector<int> ran;
  add_quit_hook([&] { ran.push_back(1); });
  add_quit_hook([&] { ran.push_back(2); });
  run_quit_hooks();
  run_quit_hooks();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(QuitHooks, ASecondCallerReturnsOnlyOnceTheHooksHaveFinished) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> finished{false};
  add_quit_hook([&] {
    started.set_value();
    released.wait();
    finished = true;
  });
  std::thread first([] { run_quit_hooks(); });
  started.get_future().wait();
  bool finished_when_second_returned = false;
  std::thread second([&] {
    run_quit_hooks();
    finished_when_second_returned = finished;
  });
  // Room for a second caller that does not wait to return while the hook still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release.set_value();
  first.join();
  second.join();
  EXPECT_TRUE(finished_when_second_returned);
}

// A module's set-up runs again in tests; its hook runs once however often it was added, and
// comes back with the next set-up after a reset.
TEST_F(QuitHooks, AKeyedHookIsHeldOncePerKeyAndAddedAgainAfterAReset) {
  static const char key = 0, other = 0;
  int ran = 0, other_ran = 0;
  for (int i = 0; i < 3; ++i) add_quit_hook_once(&key, [&] { ++ran; });
  add_quit_hook_once(&other, [&] { ++other_ran; });
  run_quit_hooks();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(other_ran, 1);
  reset_quit_for_tests();
  add_quit_hook_once(&key, [&] { ++ran; });
  run_quit_hooks();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(other_ran, 1);
}

}  // namespace
}  // namespace pelmor::shell
