/*
 * Tests the tray against FakeApp with a "main" FakeWindow. create_tray builds a spec with tooltip,
 * icon and a two-item menu. The menu's "quit" exits with 0, and "show" shows and focuses the main
 * window whatever the outcome. Icon events show it only on a released left click, and nothing
 * happens without a main window. update_tray_icon checks that isRecording is a boolean.
 */
#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"

namespace pelmor::tray {
namespace {

using Kind = shell::TrayIconEvent::Kind;

struct TrayFixture : ::testing::Test {
  TrayFixture() {
    main = std::make_shared<testing::FakeWindow>("main");
    // The tray handlers reach the window through this label; the expected calls land on main only
    // because of it.
    app.windows["main"] = main;
  }
  testing::FakeApp app;
  std::shared_ptr<testing::FakeWindow> main;
};

TEST_F(TrayFixture, CreateTrayBuildsTheIconWithShowAboveQuit) {
  ASSERT_TRUE(create_tray(app));
  ASSERT_EQ(app.trays.size(), 1u);
  const auto& spec = app.trays[0];
  EXPECT_EQ(spec.tooltip, "Pelmor");
  EXPECT_FALSE(spec.menu_on_left_click);
  // The tray icon must carry the same pixels as the app's default window icon.
  EXPECT_EQ(spec.icon.rgba, app.icon.rgba);
  ASSERT_EQ(spec.menu.size(), 2u);
  EXPECT_EQ(spec.menu[0].id, "show");
  EXPECT_EQ(spec.menu[0].label, "Show");
  EXPECT_EQ(spec.menu[1].id, "quit");
  EXPECT_EQ(spec.menu[1].label, "Quit");
  EXPECT_TRUE(spec.menu[0].enabled && spec.menu[1].enabled);
  // The handlers installed are the program's own.
  spec.on_menu(app, "show");
  EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "set_focus"}));
}

TEST_F(TrayFixture, ACreateFailureComesBack) {
  // A non-empty tray_error makes the fake's create_tray fail, and its text must reach the caller
  // unchanged.
  app.tray_error = "no menu";
  auto made = create_tray(app);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "no menu");
}

TEST_F(TrayFixture, MenuQuitExitsWithZeroAndShowIgnoresFailures) {
  handle_tray_menu_event(app, "quit");
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
  // show fails, yet set_focus is still called, and the failure does not escape the handler.
  main->fail_on = "show";
  handle_tray_menu_event(app, "show");
  EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "set_focus"}));
  main->calls.clear();
  // Menu ids are case sensitive: "Quit" and unknown ids do nothing and do not exit.
  handle_tray_menu_event(app, "Quit");
  handle_tray_menu_event(app, "other");
  EXPECT_TRUE(main->calls.empty());
  EXPECT_EQ(app.exit_codes.size(), 1u);
}

TEST_F(TrayFixture, OnlyAReleasedLeftClickShowsTheMainWindow) {
  struct Case {
    shell::TrayIconEvent event;
    bool shows;
  };
  // Of these, only a click with the left button in the up state counts.
  const Case cases[] = {
      {{Kind::click, shell::MouseButton::left, shell::ButtonState::up}, true},
      {{Kind::click, shell::MouseButton::left, shell::ButtonState::down}, false},
      {{Kind::click, shell::MouseButton::right, shell::ButtonState::up}, false},
      {{Kind::click, shell::MouseButton::middle, shell::ButtonState::up}, false},
      {{Kind::double_click, shell::MouseButton::left, shell::ButtonState::up}, false},
      {{Kind::enter, shell::MouseButton::left, shell::ButtonState::up}, false},
      {{Kind::move, shell::MouseButton::left, shell::ButtonState::up}, false},
      {{Kind::leave, shell::MouseButton::left, shell::ButtonState::up}, false},
  };
  for (const auto& c : cases) {
    main->calls.clear();
    handle_tray_icon_event(app, c.event);
    // Any recorded window call counts as showing.
    EXPECT_EQ(!main->calls.empty(), c.shows) << int(c.event.kind) << " " << int(c.event.button);
  }
}

// With no "main" window registered, both handlers return quietly and never exit.
TEST(TrayWithoutMainWindow, ShowAndClickDoNothing) {
  testing::FakeApp app;
  handle_tray_menu_event(app, "show");
  handle_tray_icon_event(app, {Kind::click, shell::MouseButton::left, shell::ButtonState::up});
  EXPECT_TRUE(app.exit_codes.empty());
}

TEST(UpdateTrayIcon, ReadsIsRecordingAndChangesNothing) {
  testing::FakeApp app;
  shell::CommandTable table;
  register_tray_commands(table);
  // The command answers with the JSON text null and creates no tray.
  EXPECT_EQ(testing::call(table, app, "update_tray_icon", {{"isRecording", true}}),
            shell::Reply(std::string("null")));
  EXPECT_EQ(testing::call(table, app, "update_tray_icon", {{"isRecording", false}}),
            shell::Reply(std::string("null")));
  EXPECT_TRUE(app.trays.empty());
  // Missing arguments and an integer where a boolean is expected are both rejected with an error
  // naming the key and the command; 1 is not taken as true.
  EXPECT_EQ(testing::call(table, app, "update_tray_icon").error(),
            "invalid args `isRecording` for command `update_tray_icon`: command update_tray_icon "
            "missing required key "
            "isRecording");
  EXPECT_EQ(testing::call(table, app, "update_tray_icon", {{"isRecording", 1}}).error(),
            "invalid args `isRecording` for command `update_tray_icon`: invalid type: integer `1`, "
            "expected a boolean");
}

}  // namespace
}  // namespace pelmor::tray
