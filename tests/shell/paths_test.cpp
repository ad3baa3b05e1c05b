/*
 * Tests app_data_dir. An absolute XDG_DATA_HOME is used as it is; otherwise HOME/.local/share is
 * used, and the identifier is appended. Trailing slashes collapse, and an empty or unset HOME
 * fails with "unknown path". EnvSet changes the environment for each case and restores it.
 */
#include "shell/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pelmor::shell {
namespace {

// Sets or clears one variable for the scope, and puts back what was there.
class EnvSet {
 public:
  EnvSet(const char* name, const char* value) : name_(name) {
    // The old value is saved before the change so the destructor can restore it; a null value
    // unsets the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvSet() {
    // A variable that was unset before is unset again rather than set to empty.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvSet(const EnvSet&) = delete;
  EnvSet& operator=(const EnvSet&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A relative or empty XDG_DATA_HOME is ignored in favour of HOME, for example "relative/data" with
// "/home/u" gives "/home/u/.local/share/com.example.app".
TEST(AppDataDir, TheDataHomeOrTheHomeFolderJoinedWithTheIdentifier) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;  // nullptr: the lookup fails
  } cases[] = {
      {"/data", "/home/u", "/data/com.example.app"},
      {"/data/", "/home/u", "/data/com.example.app"},
      {"/", "/home/u", "/com.example.app"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.example.app"},
      {"", "/home/u", "/home/u/.local/share/com.example.app"},
      {nullptr, "/home/u/", "/home/u/.local/share/com.example.app"},
      {nullptr, "/", "/.local/share/com.example.app"},
      {nullptr, "", nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                 " HOME=" + (c.home ? c.home : "(unset)"));
    EnvSet xdg("XDG_DATA_HOME", c.xdg);
    EnvSet home("HOME", c.home);
    auto dir = app_data_dir("com.example.app");
    if (!c.want) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "unknown path");
      continue;
    }
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->native(), c.want);
    // The string equality alone misses a path that prints the same but splits into different
    // parts.
    EXPECT_EQ(*dir, std::filesystem::path(c.want)) << "the same parts as a path made whole";
  }
}

}  // namespace
}  // namespace pelmor::shell
