/*
 * Tests how invoke_handler runs each command from a CommandTable according to how the command is
 * declared to run. Inline bodies answer on the calling thread before the handler returns. Pooled
 * bodies answer only when their spawned task runs. Quick-answer commands either answer at once or
 * fall back to the pool. HoldingApp stores spawned tasks so each test decides when pooled work
 * runs, and Answers builds invocations whose respond callback records replies in arrival order.
 * The last test checks the run mode and queue of each named command in the program's real table,
 * and the sorted list of commands it may answer at once.
 */
#include "lib/invoke_handler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/commands.hpp"
#include "fake_app.hpp"
#include "lib/command_set.hpp"
#include "whisper/commands.hpp"

namespace pelmor {
namespace {

// Keeps spawned tasks instead of running them, so a test sees what went to the pool.
class HoldingApp : public testing::FakeApp {
 public:
  // spawn is const in FakeApp, so held must be mutable; tasks are appended in spawn order, so
  // held[0] is the first pooled call.
  void spawn(std::function<void()> task) const override { held.push_back(std::move(task)); }
  mutable std::vector<std::function<void()>> held;
};

// Each respond callback captures this, so an Answers must outlive every invocation it made and
// every held task that will answer one.
struct Answers {
  std::vector<shell::Reply> replies;
  shell::Invocation call(std::string name) {
    shell::Invocation call;
    call.command = std::move(name);
    call.respond = [this](shell::Reply reply) { replies.push_back(std::move(reply)); };
    return call;
  }
};

// The quick body stores the id of the thread it ran on into the caller's ran_on by reference, so
// the returned table must not outlive that variable.
shell::CommandTable sample_table(std::thread::id& ran_on) {
  shell::CommandTable table;
  table.add_inline("quick", [&ran_on](const shell::AppHandle&, const shell::Invocation&) {
    ran_on = std::this_thread::get_id();
    return shell::Reply(std::string("\"quick\""));
  });
  table.add_inline("quick_refusal", [](const shell::AppHandle&, const shell::Invocation&) {
    return shell::Reply(fail("no"));
  });
  // The inline handler is expected to turn this exception into the failed reply "quick_throws
  // failed: boom" listed in the cases below.
  table.add_inline("quick_throws",
                   [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
                     throw std::runtime_error("boom");
                   });
  table.add("slow", [](const shell::AppHandle&, const shell::Invocation&) {
    return shell::Reply(std::string("\"slow\""));
  });
  // A quick answer when the call's `at_hand` argument says so; the body otherwise.
  table.add_with_quick_answer(
      "kept",
      [](const shell::AppHandle&, const shell::Invocation& call) -> std::optional<shell::Reply> {
        // A missing at_hand argument yields the default "", which falls through to nullopt and so
        // to the pooled body.
        std::string at_hand = call.args.value("at_hand", "");
        if (at_hand == "throws") throw std::runtime_error("boom");
        if (at_hand == "yes") return shell::Reply(std::string("\"kept\""));
        // No quick answer: the handler is expected to spawn the second lambda on the pool rather
        // than answer.
        return std::nullopt;
      },
      [](const shell::AppHandle&, const shell::Invocation&) {
        return shell::Reply(std::string("\"read\""));
      });
  return table;
}

// Each case gets a fresh Answers, so exactly one reply per call proves the inline body answered
// once and synchronously.
TEST(InvokeHandler, AnInlineBodyAnswersOnceBeforeTheHandlerReturnsAndNeverReachesThePool) {
  std::thread::id ran_on;
  auto table = sample_table(ran_on);
  HoldingApp app;
  struct Case {
    const char* name;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"quick", true, "\"quick\""},
      {"quick_refusal", false, "no"},
      {"quick_throws", false, "quick_throws failed: boom"},
  };
  for (const auto& c : cases) {
    Answers answers;
    auto call = answers.call(c.name);
    ASSERT_TRUE(invoke_handler(table, app, call)) << c.name;
    ASSERT_EQ(answers.replies.size(), 1u) << c.name;
    ASSERT_EQ(bool(answers.replies[0]), c.ok) << c.name;
    // A successful reply is compared by value and a failed one by its error text, e.g. "no" for
    // quick_refusal.
    EXPECT_EQ(c.ok ? *answers.replies[0] : answers.replies[0].error(), c.text) << c.name;
  }
  // Only "quick" writes ran_on; a default std::thread::id equals no thread's id, so this passes
  // only if that body ran on the test thread.
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(app.held.empty());
}

// slow is invoked first, yet quick's reply is the first recorded, because slow's body waits in
// held until the test runs it.
TEST(InvokeHandler, APooledBodyAnswersOnlyFromItsTaskAndAnInlineOneOvertakesIt) {
  std::thread::id ran_on;
  auto table = sample_table(ran_on);
  HoldingApp app;
  Answers answers;
  auto slow = answers.call("slow");
  auto quick = answers.call("quick");
  ASSERT_TRUE(invoke_handler(table, app, slow));
  ASSERT_TRUE(invoke_handler(table, app, quick));
  ASSERT_EQ(app.held.size(), 1u);
  ASSERT_EQ(answers.replies.size(), 1u);
  EXPECT_EQ(*answers.replies[0], "\"quick\"");
  // Running the held task by hand on the test thread delivers slow's reply, which arrives second.
  app.held[0]();
  ASSERT_EQ(answers.replies.size(), 2u);
  EXPECT_EQ(*answers.replies[1], "\"slow\"");
}

// Traced cases: "yes" answers inline with nothing spawned, "no" spawns the body silently, and
// "throws" spawns the body and logs the exception text.
TEST(InvokeHandler, AQuickAnswerAnswersAtOnceAndOtherwiseTheBodyRunsOnThePool) {
  std::thread::id ran_on;
  auto table = sample_table(ran_on);
  struct Case {
    const char* at_hand;
    bool pooled;
    // What the log says of a quick answer that failed; nothing for the others.
    const char* logged;
  } cases[] = {{"yes", false, ""},
               {"no", true, ""},
               {"throws", true, "[invoke] kept: the quick answer failed (boom); the command runs in full\n"}};
  for (const auto& c : cases) {
    HoldingApp app;
    Answers answers;
    auto call = answers.call("kept");
    call.args = {{"at_hand", c.at_hand}};
    ::testing::internal::CaptureStdout();
    bool handled = invoke_handler(table, app, call);
    // Stdout is captured only around the handler call and compared exactly, trailing newline
    // included; an empty expectation means nothing was printed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.logged) << c.at_hand;
    ASSERT_TRUE(handled) << c.at_hand;
    ASSERT_EQ(app.held.size(), c.pooled ? 1u : 0u) << c.at_hand;
    if (c.pooled) {
      // A quick path that declines or throws must not answer; the only reply comes from the pooled
      // body.
      EXPECT_TRUE(answers.replies.empty()) << c.at_hand;
      app.held[0]();
    }
    ASSERT_EQ(answers.replies.size(), 1u) << c.at_hand;
    // value_or("") turns a failed reply into "", so a failure shows up as a mismatch rather than a
    // crash.
    EXPECT_EQ(answers.replies[0].value_or(""), c.pooled ? "\"read\"" : "\"kept\"") << c.at_hand;
  }
}

// Inline bodies run on the main thread, where a blocking body freezes the window: only these,
// which answer from memory, are declared inline. Everything that touches files, the database,
// dialogs, child processes or windows stays on the pool.
TEST(CommandSet, OnlyBodiesThatCannotBlockRunInline) {
  const std::vector<std::string> inline_commands = {"update_tray_icon",
                                                    "check_all_permissions",
                                                    "check_microphone_permission",
                                                    "request_microphone_permission",
                                                    "check_accessibility_permission",
                                                    "request_accessibility_permission"};
  // Answered from memory while their file is unchanged, else read on the pool.
  const std::vector<std::string> quick_first = {"get_settings", "get_keybinds"};
  const std::vector<std::string> pooled = {"set_settings",
                                           "focus_main_window",
                                           "export_transcriptions_csv",
                                           "check_whisper_available",
                                           "play_audio_file",
                                           "start_live_stream",
                                           "save_audio_to_temp",
                                           "open_microphone_settings"};  // it starts a program
  // They wait for the one database connection, in its queue rather than on the pool's workers.
  const std::vector<std::string> in_turn = {"add_transcription",
                                            "get_transcription",
                                            "get_transcriptions",
                                            "update_transcription",
                                            "delete_transcription",
                                            "get_transcription_stats",
                                            "get_transcription_count",
                                            "create_song",
                                            "get_songs",
                                            "get_song",
                                            "update_song",
                                            "delete_song",
                                            "get_song_history"};
  // make_command_table builds the program's real table, so this test pins the run mode declared
  // for each command.
  auto table = make_command_table();
  for (const auto& name : in_turn) {
    const shell::Command* command = table.lookup(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs, shell::Runs::in_turn) << name;
    // The queue is compared by address, so it must be the very object database_queue() returns.
    EXPECT_EQ(command->queue, &database::database_queue()) << name;
  }
  // A run of the speech tool may last minutes: transcriptions take turns off the pool.
  const shell::Command* transcribe = table.lookup("transcribe_file");
  ASSERT_NE(transcribe, nullptr);
  EXPECT_EQ(transcribe->runs, shell::Runs::in_turn);
  EXPECT_EQ(transcribe->queue, &whisper::transcription_queue());
  for (const auto& name : inline_commands) {
    const shell::Command* command = table.lookup(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs, shell::Runs::inline_on_main) << name;
  }
  for (const auto& name : pooled) {
    const shell::Command* command = table.lookup(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs, shell::Runs::on_pool) << name;
  }
  for (const auto& name : quick_first) {
    const shell::Command* command = table.lookup(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs, shell::Runs::quick_else_pool) << name;
  }
  // These alone may share one message from the page; one of them sent to the pool answers alone.
  std::vector<std::string> at_once = inline_commands;
  // answered_at_once is expected in sorted order; in_turn and pooled commands are left out.
  at_once.insert(at_once.end(), quick_first.begin(), quick_first.end());
  std::sort(at_once.begin(), at_once.end());
  EXPECT_EQ(table.answered_at_once(), at_once);
}

}  // namespace
}  // namespace pelmor
