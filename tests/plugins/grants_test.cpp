/*
 * Checks the static grant table that decides which commands each window may call. is_granted
 * matches a window and a full command string exactly, and window_is_granted accepts only two
 * window names. add_capabilities installs both checks on an AppContext, together with the facility
 * settings for the updater and the shell opener.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/app_context.hpp"
#include "config/capabilities.hpp"

namespace pelmor::config {
namespace {

TEST(Grants, PerCommandAllowedAndRefusedFromTheMainWindow) {
  struct Case {
    const char* command;
    bool allowed;
  } cases[] = {
      // what the front end calls
      {"plugin:event|listen", true},
      {"plugin:event|emit", true},
      {"plugin:clipboard|write_text", true},
      {"plugin:recorder|start_recording", true},
      {"plugin:recorder|stop_recording", true},
      {"plugin:app|version", true},
      {"plugin:shell|open", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:process|restart", true},
      {"plugin:window|is_maximized", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:fs|read_text_file", true},
      {"plugin:http|fetch", true},
      // refusals the grants spell out
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:window|set_position", false},
      {"plugin:window|show", false},
      {"plugin:webview|create_webview_window", false},
      {"plugin:clipboard|read_text", false},
      {"plugin:clipboard|write_html", false},
      {"plugin:clipboard|clear", false},
      {"plugin:global-shortcut|register", false},
      {"plugin:global-shortcut|is_registered", false},
      {"plugin:fs|write_file", false},
      {"plugin:fs|remove", false},
      {"plugin:shell|spawn", false},
      {"plugin:shell|execute", false},
      {"plugin:os|hostname", false},
      {"plugin:app|set_theme", false},
      // near misses of a granted name
      {"plugin:clipboard|write_text ", false},
      {"plugin:Clipboard|write_text", false},
      {"clipboard|write_text", false},
      {"", false},
  };
  // A command is granted only on an exact match. A trailing space, a change of case or a missing
  // "plugin:" prefix is refused, and so is the empty string.
  for (const auto& c : cases) EXPECT_EQ(is_granted("main", c.command), c.allowed) << c.command;
}

TEST(Grants, OnlyTheTwoNamedWindows) {
  struct Case {
    const char* window;
    bool allowed;
  } cases[] = {
      {"main", true}, {"record-button", true}, {"Main", false}, {"main2", false},
      {"", false},    {"settings", false},
  };
  // The second check shows that an unknown window is refused even for a command granted to main.
  for (const auto& c : cases) {
    EXPECT_EQ(window_is_granted(c.window), c.allowed) << c.window;
    EXPECT_EQ(is_granted(c.window, "plugin:clipboard|write_text"), c.allowed) << c.window;
  }
}

TEST(Grants, TableHoldsOneHundredFiftyTwoDistinctCommands) {
  std::set<std::string_view> names;
  for (const auto& g : grants()) {
    EXPECT_TRUE(g.command.starts_with("plugin:")) << g.command;
    names.insert(g.command);
  }
  // The set drops duplicates, so its size falls below the table's size whenever a command is
  // listed twice.
  EXPECT_EQ(names.size(), grants().size()) << "a command is listed twice";
  EXPECT_EQ(grants().size(), 152u);
  // No global-shortcut command appears at all, which fits that facility answering not supported.
  for (auto name : names) EXPECT_FALSE(name.starts_with("plugin:global-shortcut|")) << name;
}

TEST(Grants, ContextTakesTheChecksAndTheFacilitySettings) {
  shell::AppContext context;
  add_capabilities(context);
  // Both checks must be set before they are called below, since calling an empty std::function
  // throws.
  ASSERT_TRUE(context.grant_check);
  ASSERT_TRUE(context.window_check);
  EXPECT_TRUE(context.grant_check("record-button", "plugin:updater|check"));
  EXPECT_FALSE(context.grant_check("main", "plugin:window|set_title"));
  // An unknown window is refused even for updater|check, which record-button may call.
  EXPECT_FALSE(context.grant_check("other", "plugin:updater|check"));
  EXPECT_TRUE(context.window_check("main"));
  EXPECT_FALSE(context.window_check("other"));
  const auto& updater = context.facility_settings.at("updater");
  EXPECT_TRUE(updater.at("endpoints").at(0).get<std::string>().starts_with("https://"));
  // Only the length of the pubkey is checked, not its contents.
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(context.facility_settings.at("shell").at("open"),
            foundation::Json::array({"https://pelmor.app/"}));
}

}  // namespace
}  // namespace pelmor::config
