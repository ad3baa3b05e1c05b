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
  for (const auto& c : cases)
    EXPECT_EQ(is_granted("main", kLocalOrigin, c.command), c.allowed) << c.command;
}

TEST(Grants, OnlyTheTwoNamedWindowsAndTheLocalOrigin) {
  struct Case {
    const char* window;
    const char* origin;
    bool allowed;
  } cases[] = {
      {"main", "pelmor://localhost", true},       {"record-button", "pelmor://localhost", true},
      {"Main", "pelmor://localhost", false},      {"main2", "pelmor://localhost", false},
      {"", "pelmor://localhost", false},          {"settings", "pelmor://localhost", false},
      {"main", "https://example.org", false},     {"main", "http://localhost", false},
      {"main", "pelmor://localhost.evil", false}, {"main", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_granted(c.window, c.origin, "plugin:clipboard|write_text"), c.allowed)
        << c.window << " " << c.origin;
  }
}

TEST(Grants, TableHoldsOneHundredFiftyTwoDistinctCommands) {
  std::set<std::string_view> names;
  for (const auto& g : grants()) {
    EXPECT_TRUE(g.command.starts_with("plugin:")) << g.command;
    names.insert(g.command);
  }
  EXPECT_EQ(names.size(), grants().size()) << "a command is listed twice";
  EXPECT_EQ(grants().size(), 152u);
  for (auto name : names) EXPECT_FALSE(name.starts_with("plugin:global-shortcut|")) << name;
}

TEST(Grants, LabelPatterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "mai"));
  EXPECT_TRUE(label_matches("rec-*", "rec-"));
  EXPECT_TRUE(label_matches("rec-*", "rec-1"));
  EXPECT_TRUE(label_matches("*-button", "record-button"));
  EXPECT_FALSE(label_matches("*-button", "record-buttons"));
  EXPECT_TRUE(label_matches("a*b*c", "axxbyyc"));
  EXPECT_FALSE(label_matches("a*b*c", "axxcyyb"));
}

TEST(Grants, ScopesRefuseEveryPathAndAddress) {
  for (const char* path :
       {"/", "/tmp/x", "", "~/.local/share/com.quenterello.pelmor/settings.json"})
    EXPECT_FALSE(path_in_fs_scope(path)) << path;
  for (const char* url : {"https://example.org/", "http://127.0.0.1:3001/", ""})
    EXPECT_FALSE(url_in_http_scope(url)) << url;
}

TEST(Grants, ContextTakesTheChecksAndTheFacilitySettings) {
  shell::AppContext context;
  add_capabilities(context);
  ASSERT_TRUE(context.grant_check);
  ASSERT_TRUE(context.window_check);
  EXPECT_TRUE(context.grant_check("record-button", "plugin:updater|check"));
  EXPECT_FALSE(context.grant_check("main", "plugin:window|set_title"));
  EXPECT_FALSE(context.grant_check("other", "plugin:updater|check"));
  EXPECT_TRUE(context.window_check("main"));
  EXPECT_FALSE(context.window_check("other"));
  const auto& updater = context.facility_settings.at("updater");
  EXPECT_TRUE(updater.at("endpoints").at(0).get<std::string>().starts_with("https://"));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  EXPECT_EQ(context.facility_settings.at("shell").at("open"), true);
}

}  // namespace
}  // namespace pelmor::config
