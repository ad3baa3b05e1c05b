/*
 * Tests the window commands that register_window_commands adds. focus_main_window and
 * create_record_button_window find their window by label through FakeApp, answer "null" on success
 * or when that window is absent, and return the first failing window call's error. The
 * invoke_handler tests show that a name outside the table is refused and the invocation is left
 * with the shell. They also show that a thrown body becomes "<name> failed: <what>", with "unknown
 * error" for a non-standard exception.
 */
#include "lib/window_commands.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_app.hpp"
#include "lib/invoke_handler.hpp"

namespace pelmor {
namespace {

// The table is filled in the constructor; add registers a FakeWindow under its label so the
// commands can find it.
struct WindowCommands : ::testing::Test {
  WindowCommands() { register_window_commands(table); }
  std::shared_ptr<testing::FakeWindow> add(const std::string& label) {
    auto window = std::make_shared<testing::FakeWindow>(label);
    app.windows[label] = window;
    return window;
  }
  testing::FakeApp app;
  shell::CommandTable table;
};

TEST_F(WindowCommands, FocusMainWindowFocusesBeforeUnminimizingAndDoesNotShow) {
  auto main = add("main");
  EXPECT_EQ(testing::call(table, app, "focus_main_window"), shell::Reply(std::string("null")));
  // Focus comes before unminimize, and no show call is made.
  EXPECT_EQ(main->calls, (std::vector<std::string>{"set_focus", "unminimize"}));
}

TEST_F(WindowCommands, FocusMainWindowStopsAtTheFirstFailure) {
  auto main = add("main");
  main->fail_on = "set_focus";
  auto reply = testing::call(table, app, "focus_main_window");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "set_focus failed");
  // A failed set_focus stops the command before unminimize.
  EXPECT_EQ(main->calls, std::vector<std::string>{"set_focus"});
  main->calls.clear();
  main->fail_on = "unminimize";
  EXPECT_EQ(testing::call(table, app, "focus_main_window").error(), "unminimize failed");
}

TEST_F(WindowCommands, WithoutTheirWindowBothAnswerNullAndTouchNothing) {
  auto other = add("settings");
  EXPECT_EQ(testing::call(table, app, "focus_main_window"), shell::Reply(std::string("null")));
  EXPECT_EQ(testing::call(table, app, "create_record_button_window"),
            shell::Reply(std::string("null")));
  EXPECT_TRUE(other->calls.empty());
}

TEST_F(WindowCommands, CreateRecordButtonWindowPlacesAndShows) {
  auto button = add("record-button");
  // Same placement rule as placement_test: 1920 + 1280 - 50 = 3150 and 0 + 1440 - 140 = 1300.
  button->monitor = shell::Monitor{1920, 0, 2560, 1440};
  EXPECT_EQ(testing::call(table, app, "create_record_button_window"),
            shell::Reply(std::string("null")));
  EXPECT_EQ(button->calls,
            (std::vector<std::string>{"primary_monitor", "set_position 3150 1300", "show"}));
  button->calls.clear();
  button->fail_on = "show";
  EXPECT_EQ(testing::call(table, app, "create_record_button_window").error(), "show failed");
}

TEST(InvokeHandler, TakesOnlyTableNamesAndAnswersFromTheTask) {
  testing::FakeApp app;
  shell::CommandTable table;
  register_window_commands(table);
  std::vector<shell::Reply> replies;
  shell::Invocation known{"focus_main_window", foundation::Json::object(), "main",
                          [&](shell::Reply r) { replies.push_back(std::move(r)); }};
  EXPECT_TRUE(invoke_handler(table, app, known));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], shell::Reply(std::string("null")));

  shell::Invocation unknown{"Focus_main_window", foundation::Json::object(), "main",
                            [&](shell::Reply r) { replies.push_back(std::move(r)); }};
  // Name lookup is case sensitive, so "Focus_main_window" is refused and its responder is never
  // called.
  EXPECT_FALSE(invoke_handler(table, app, unknown));
  EXPECT_EQ(replies.size(), 1u);
  // Not taken: the shell still holds the call and answers it.
  EXPECT_EQ(unknown.command, "Focus_main_window");
  ASSERT_TRUE(unknown.respond);
}

// A body that throws answers its caller with the failure, and the next call runs as usual.
TEST(InvokeHandler, ABodyThatThrowsAnswersWithAnErrorText) {
  testing::FakeApp app;
  shell::CommandTable table;
  table.add("explodes", [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
    throw std::runtime_error("disk on fire");
  });
  table.add("refuses", [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
    // A thrown value that is not a std::exception is reported as "unknown error".
    throw 42;
  });
  table.add("calm", [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
    return std::string("true");
  });
  struct Case {
    std::string command;
    shell::Reply reply;
  };
  const Case cases[] = {
      {"explodes", fail("explodes failed: disk on fire")},
      {"refuses", fail("refuses failed: unknown error")},
      {"calm", std::string("true")},
  };
  // Each case has its own reply list; "calm" coming after two throwing bodies shows the handler
  // keeps working.
  for (const auto& c : cases) {
    std::vector<shell::Reply> replies;
    shell::Invocation call{c.command, foundation::Json::object(), "main",
                           [&](shell::Reply r) { replies.push_back(std::move(r)); }};
    EXPECT_TRUE(invoke_handler(table, app, call));
    ASSERT_EQ(replies.size(), 1u) << c.command;
    EXPECT_EQ(replies[0], c.reply) << c.command;
  }
}

TEST(CommandTable, HoldsTheShellCommands) {
  const auto& table = command_table();
  for (const char* name :
       {"focus_main_window", "create_record_button_window", "update_tray_icon"}) {
    // find gives nullptr for a name the table lacks.
    EXPECT_NE(table.find(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace pelmor
