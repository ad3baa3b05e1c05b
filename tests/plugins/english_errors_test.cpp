// The facilities' error texts that come from the system stay English under a German locale,
// like the rest of the program's texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "german_locale.hpp"
#include "plugin_call.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/plugins/recorder.hpp"
#include "shell/plugins/updater.hpp"

namespace pelmor::shell::plugins {
namespace {

using testing::call_plugin;
using testing::error_of;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is kept only when the variable was set, so the destructor can tell unset from
  // set.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name's storage must outlive the ScopedEnv.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(EnglishErrors, OpenerThatCannotStart) {
  PELMOR_UNDER_GERMAN_LOCALE(german);
  testing::FakeApp app;
  auto empty = app.root / "no-programs";
  std::filesystem::create_directories(empty);
  // PATH names an empty folder, so xdg-open cannot be found and the system's error text must come
  // back in English.
  ScopedEnv path("PATH", empty.string());
  EXPECT_EQ(error_of_status(launch_xdg_open("https://example.org/")),
            "failed to start xdg-open: No such file or directory");
}

TEST(EnglishErrors, RecorderWithoutASoundServerOrTempFolder) {
  PELMOR_UNDER_GERMAN_LOCALE(german);
  testing::FakeApp app;
  {
    // The socket path is inside the test's root and does not exist, so connecting to the sound
    // server is expected to fail.
    ScopedEnv server("PULSE_SERVER", "unix:" + (app.root / "no-such.sock").string());
    auto source = open_pulse_source();
    EXPECT_EQ(source ? "(opened)" : source.error(), "Connection refused");
  }
  std::filesystem::create_directories(app.data_dir);
  // A file named temp in data_dir stands where the recorder's folder belongs, so the expected
  // error is the folder's, not the source factory's "never opened".
  std::ofstream(app.data_dir / "temp") << "a file where the folder belongs";
  auto recorder =
      make_recorder([]() -> Result<std::unique_ptr<AudioSource>> { return fail("never opened"); });
  // The same text save_audio_to_temp gives for the folder.
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "start_recording")), "Not a directory");
}

TEST(EnglishErrors, UpdaterThatCannotWriteBesideTheProgram) {
  PELMOR_UNDER_GERMAN_LOCALE(german);
  testing::FakeApp app;
  // The parent folder "missing" is never created, so writing beside the target fails.
  auto target = app.root / "missing" / "pelmor";
  EXPECT_EQ(error_of_status(replace_file_atomically(target, "new")),
            "cannot write beside " + target.string() + ": No such file or directory");
}

}  // namespace
}  // namespace pelmor::shell::plugins
