#include "permissions/permissions.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"

namespace pelmor::permissions {
namespace {

class PermissionCommands : public ::testing::Test {
 protected:
  std::string run(std::string_view command) {
    auto reply = testing::call(table_, app_, command);
    EXPECT_TRUE(reply.has_value()) << command;
    return reply.value_or("");
  }
  shell::CommandTable table_ = [] {
    shell::CommandTable t;
    register_permissions_commands(t);
    return t;
  }();
  testing::FakeApp app_;
};

constexpr const char* mic_na =
    R"({"status":"not-applicable","permission_type":"microphone","prompt_shown":null,"error":null})";
constexpr const char* acc_na =
    R"({"status":"not-applicable","permission_type":"accessibility","prompt_shown":null,"error":null})";

TEST_F(PermissionCommands, EachCommandAnswersItsFixedValueWithEveryKeyInOrder) {
  struct Case {
    const char* command;
    std::string reply;
  } cases[] = {
      {"check_microphone_permission", mic_na},
      {"check_accessibility_permission", acc_na},
      {"request_accessibility_permission", acc_na},
      {"request_microphone_permission",
       R"({"status":"not-determined","permission_type":"microphone","prompt_shown":false,)"
       R"("error":"Microphone permission is requested when recording starts"})"},
      {"open_microphone_settings", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command), c.reply) << c.command;
    EXPECT_EQ(run(c.command), c.reply) << c.command << " (second call)";
  }
}

TEST_F(PermissionCommands, CheckAllHoldsExactlyTheTwoPermissions) {
  auto all = shell::Json::parse(run("check_all_permissions"));
  ASSERT_TRUE(all.is_object());
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at("microphone"), shell::Json::parse(mic_na));
  EXPECT_EQ(all.at("accessibility"), shell::Json::parse(acc_na));
}

TEST_F(PermissionCommands, ExtraArgumentsAreIgnoredAndNothingIsWritten) {
  auto reply = testing::call(table_, app_, "open_microphone_settings", {{"x", 1}});
  EXPECT_EQ(reply.value_or(""), "null");
  EXPECT_FALSE(std::filesystem::exists(app_.data_dir));
}

}  // namespace
}  // namespace pelmor::permissions
