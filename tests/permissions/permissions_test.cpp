#include "permissions/permissions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_app.hpp"

namespace pelmor::permissions {
namespace {

class PermissionCommands : public ::testing::Test {
 protected:
  // Failure is recorded as a test error, and "" is returned so the caller's comparison also fails.
  std::string run(std::string_view command) {
    auto reply = testing::call(table_, app_, command);
    EXPECT_TRUE(reply.has_value()) << command;
    return reply.value_or("");
  }
  // Built per fixture by an immediately invoked lambda, so each test starts from a fresh table.
  shell::CommandTable table_ = [] {
    shell::CommandTable t;
    register_permissions_commands(t);
    return t;
  }();
  testing::FakeApp app_;
};

// Replies are compared as text, so key order, spacing and the null values must match exactly.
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command), c.reply) << c.command;
    // The second call must give the same text, so no call changes later answers.
    EXPECT_EQ(run(c.command), c.reply) << c.command << " (second call)";
  }
}

TEST_F(PermissionCommands, CheckAllHoldsExactlyTheTwoPermissions) {
  auto all = foundation::Json::parse(run("check_all_permissions"));
  ASSERT_TRUE(all.is_object());
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at("microphone"), foundation::Json::parse(mic_na));
  EXPECT_EQ(all.at("accessibility"), foundation::Json::parse(acc_na));
}

// PATH is this test's folder of stand-in settings programs, each noting its arguments.
class SoundSettings : public PermissionCommands {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    std::filesystem::create_directories(bin_);
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_.c_str(), 1); }
  void stand_in(const std::string& name) {
    auto file = bin_ / name;
    std::ofstream(file) << "#!/bin/sh\necho " << name << " \"$@\" > '" << noted_.string()
                        << ".part'\n/bin/mv '" << noted_.string() << ".part' '" << noted_.string()
                        << "'\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }
  std::string noted() {
    // The program starts apart from the command's reply, so this polls up to 500 × 10 ms = 5 s and
    // returns "" if nothing was noted.
    for (int i = 0; i < 500 && !std::filesystem::exists(noted_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(noted_);
    std::string line;
    std::getline(in, line);
    return line;
  }
  std::filesystem::path bin_ = app_.root / "bin";
  std::filesystem::path noted_ = app_.root / "noted.txt";
  std::string saved_;
};

TEST_F(SoundSettings, NoneFoundIsSaidWithTheProgramsLookedFor) {
  auto reply = testing::call(table_, app_, "open_microphone_settings");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "No sound settings program was found (looked for gnome-control-center, systemsettings, "
            "cinnamon-settings, mate-volume-control, pavucontrol); choose the microphone in your "
            "desktop's sound settings");
}

TEST_F(SoundSettings, TheFirstFoundIsStartedWithItsSoundPageAndExtraArgumentsAreIgnored) {
  stand_in("pavucontrol");
  EXPECT_EQ(testing::call(table_, app_, "open_microphone_settings", {{"x", 1}}).value_or(""),
            "null");
  EXPECT_EQ(noted(), "pavucontrol --tab=4");
  // Removing the note makes the next noted() wait for the new run instead of reading the old line.
  std::filesystem::remove(noted_);
  // pavucontrol is still present, yet gnome-control-center is started, so it comes earlier in the
  // search order.
  stand_in("gnome-control-center");
  EXPECT_EQ(run("open_microphone_settings"), "null");
  EXPECT_EQ(noted(), "gnome-control-center sound");
  // Opening the settings must not create the app's data folder.
  EXPECT_FALSE(std::filesystem::exists(app_.data_dir));
}

}  // namespace
}  // namespace pelmor::permissions
