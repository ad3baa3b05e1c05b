/*
 * Tests that setup_app opens the database in data_dir, creates one tray, and then places and shows
 * the record-button window when one exists. A failing step returns its error, and the later steps
 * do not run. The fixture clears the database slot both before and after each test, so every test
 * opens its own database and leaves none behind for the next.
 */
#include "lib/setup_app.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "database/database.hpp"
#include "fake_app.hpp"

namespace pelmor {
namespace {

struct SetupApp : ::testing::Test {
  SetupApp() { database::reset_database_slot_for_testing(); }
  ~SetupApp() override { database::reset_database_slot_for_testing(); }
  testing::FakeApp app;
};

TEST_F(SetupApp, OpensTheDatabaseCreatesTheTrayAndPlacesTheRecordButton) {
  auto button = std::make_shared<testing::FakeWindow>("record-button");
  button->monitor = shell::Monitor{0, 0, 1920, 1080};
  app.windows["record-button"] = button;
  ASSERT_TRUE(setup_app(app));
  EXPECT_TRUE(std::filesystem::exists(app.data_dir / database::kDatabaseFileName));
  ASSERT_EQ(app.trays.size(), 1u);
  EXPECT_EQ(button->calls,
            (std::vector<std::string>{"primary_monitor", "set_position 910 940", "show"}));
}

// No record-button window is present, so setup ends successfully after the tray and leaves other
// windows untouched.
TEST_F(SetupApp, WithoutARecordButtonItSucceedsAfterTheTray) {
  auto main = std::make_shared<testing::FakeWindow>("main");
  app.windows["main"] = main;
  ASSERT_TRUE(setup_app(app));
  EXPECT_EQ(app.trays.size(), 1u);
  EXPECT_TRUE(main->calls.empty());
}

TEST_F(SetupApp, ADatabaseThatCannotOpenStopsBeforeTheTray) {
  // The data folder's parent is a file, so no folder can be made there.
  std::filesystem::create_directories(app.data_dir.parent_path().parent_path());
  std::ofstream(app.data_dir.parent_path()) << "not a folder";
  auto done = setup_app(app);
  ASSERT_FALSE(done);
  EXPECT_FALSE(done.error().empty());
  EXPECT_TRUE(app.trays.empty());
}

TEST_F(SetupApp, ATrayFailureEndsTheHook) {
  app.tray_error = "tray failed";
  auto button = std::make_shared<testing::FakeWindow>("record-button");
  app.windows["record-button"] = button;
  auto done = setup_app(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "tray failed");
  // The button was never touched, which shows that placing the record button comes after the tray.
  EXPECT_TRUE(button->calls.empty());
}

TEST_F(SetupApp, ARecordButtonFailureEndsTheHook) {
  auto button = std::make_shared<testing::FakeWindow>("record-button");
  // The window's failure text passes through setup_app unchanged.
  button->fail_on = "primary_monitor";
  app.windows["record-button"] = button;
  auto done = setup_app(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "monitor failed");
}

}  // namespace
}  // namespace pelmor
