/*
 * Tests page lifetime tracking, with pages named by window label and number. page_replaced marks
 * that number and every lower one in the window as gone and runs end hooks through a supplied
 * runner. It also leaves a notice that take_page_notice hands out once, waiting up to a limit for
 * hooks still running. All of this is global state.
 */
#include "shell/page_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pelmor::shell {
namespace {

using std::chrono::milliseconds;

struct PageWorkTest : ::testing::Test {
  // Resetting on both sides keeps hooks and notices from one case, even a failed one, out of the
  // next.
  void SetUp() override { reset_page_work_for_tests(); }
  void TearDown() override { reset_page_work_for_tests(); }
};

// Runs hooks on the calling thread, so their answers are in place when page_replaced returns.
auto run_here = [](std::function<void()> work) { work(); };

// Work ends when its owner is in the same window and its number is at most the gone one; an empty
// label with number 0 never ends.
TEST_F(PageWorkTest, WorkEndsWithItsOwnPageAndTheOnesBeforeIt) {
  struct Case {
    PageRef owner;
    PageRef gone;
    bool ends;
  } cases[] = {
      {{"main", 3}, {"main", 3}, true},  {{"main", 2}, {"main", 3}, true},
      {{"main", 4}, {"main", 3}, false}, {{"record-button", 3}, {"main", 3}, false},
      {{"", 0}, {"main", 3}, false},  // started by no page
  };
  for (const auto& c : cases)
    EXPECT_EQ(ends_with(c.owner, c.gone), c.ends)
        << c.owner.window_label << " " << c.owner.number << " / " << c.gone.number;
}

TEST_F(PageWorkTest, APageCountsAsGoneOnceReplaced) {
  EXPECT_FALSE(page_is_gone({"main", 1}));
  // Replacing page 2 makes 1 and 2 gone but not 3, and leaves other windows untouched.
  page_replaced({"main", 2}, std::nullopt, run_here);
  EXPECT_TRUE(page_is_gone({"main", 1}));
  EXPECT_TRUE(page_is_gone({"main", 2}));
  EXPECT_FALSE(page_is_gone({"main", 3}));
  EXPECT_FALSE(page_is_gone({"record-button", 1}));
}

TEST_F(PageWorkTest, TheNextPageIsToldOnceWhyAndWhatWasLost) {
  std::vector<PageRef> asked;
  add_page_end_hook_once(&asked, [&](const PageRef& gone) -> std::optional<std::string> {
    asked.push_back(gone);
    // The hook names lost work only for page 1, so the notice gets exactly one entry.
    return gone.number == 1 ? std::optional<std::string>("recording") : std::nullopt;
  });
  EXPECT_FALSE(take_page_notice("main", milliseconds(0))) << "no page was replaced";

  page_replaced({"main", 1}, std::string("crashed"), run_here);
  // The document that followed was left as well before a page asked: the reason stays.
  page_replaced({"main", 2}, std::nullopt, run_here);
  EXPECT_EQ(asked, (std::vector<PageRef>{{"main", 1}, {"main", 2}}));
  auto notice = take_page_notice("main", milliseconds(0));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->reason, "crashed");
  EXPECT_EQ(notice->lost, std::vector<std::string>{"recording"});
  EXPECT_FALSE(take_page_notice("main", milliseconds(0))) << "told once";
  EXPECT_FALSE(take_page_notice("record-button", milliseconds(0)));

  // A reload names no reason, yet the page is told that it was replaced.
  page_replaced({"main", 3}, std::nullopt, run_here);
  notice = take_page_notice("main", milliseconds(0));
  ASSERT_TRUE(notice);
  EXPECT_FALSE(notice->reason);
  EXPECT_TRUE(notice->lost.empty());

  // A reason learnt after the page went is the one told.
  page_replaced({"main", 4}, std::nullopt, run_here);
  // A reason noted after the replacement fills the notice still waiting for the window.
  note_replacement_reason("main", "left the program");
  EXPECT_EQ(take_page_notice("main", milliseconds(0))->reason, "left the program");
}

TEST_F(PageWorkTest, TheNoticeWaitsForTheWorkStillEnding) {
  std::atomic<bool> release = false;
  add_page_end_hook_once(&release, [&](const PageRef&) -> std::optional<std::string> {
    while (!release) std::this_thread::yield();
    return "recording";
  });
  std::thread worker;
  page_replaced({"main", 1}, std::nullopt,
                [&](std::function<void()> work) { worker = std::thread(std::move(work)); });
  std::thread releaser([&] {
    std::this_thread::sleep_for(milliseconds(50));
    release = true;
  });
  // Returns only after the releaser frees the hook about 50 ms later, well within the 30-second
  // limit.
  auto notice = take_page_notice("main", std::chrono::seconds(30));
  releaser.join();
  worker.join();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->lost, std::vector<std::string>{"recording"})
      << "the answer came before the hook said what it ended";
}

}  // namespace
}  // namespace pelmor::shell
