#pragma once
// A fresh data folder with an opened database and the module's commands.
#include <gtest/gtest.h>

#include <string>

#include "database/commands.hpp"
#include "database/database.hpp"
#include "fake_app.hpp"

namespace pelmor::testing {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database::reset_database_slot_for_testing();
    database::register_database_commands(table);
    ::testing::internal::CaptureStdout();
    auto opened = database::init_database(app);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(opened) << opened.error();
  }
  void TearDown() override { database::reset_database_slot_for_testing(); }

  // Runs a command and gives its JSON reply, failing the test on an error.
  std::string ok(std::string_view command,
                 const foundation::Json& args = foundation::Json::object()) {
    auto reply = call(table, app, command, args);
    EXPECT_TRUE(reply) << command << ": " << reply.error();
    return reply ? *reply : std::string();
  }
  foundation::Json ok_json(std::string_view command,
                           const foundation::Json& args = foundation::Json::object()) {
    return foundation::Json::parse(ok(command, args));
  }
  std::string error(std::string_view command,
                    const foundation::Json& args = foundation::Json::object()) {
    auto reply = call(table, app, command, args);
    EXPECT_FALSE(reply) << command << " answered " << (reply ? *reply : "");
    return reply ? std::string() : reply.error();
  }
  // Runs raw SQL on the slot's connection (to plant rows the commands would never write).
  void sql(const std::string& text) {
    auto done = database::with_connection(
        [&](database::Connection& db) { return db.execute(text.c_str()); });
    ASSERT_TRUE(done) << done.error();
  }

  FakeApp app;
  shell::CommandTable table;
};

}  // namespace pelmor::testing
