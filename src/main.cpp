// The program's start: assembles the shell, builds the configuration on its own thread and
// hands the main thread to the event loop. Every start-up failure ends the process with 101.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_context.hpp"
#include "foundation/log_line.hpp"
#include "foundation/os_error.hpp"
#include "lib/invoke_handler.hpp"
#include "lib/setup_app.hpp"
#include "shell/builder.hpp"
#include "shell/plugins/facilities.hpp"

namespace pelmor {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& text) {
  std::cerr << text << std::endl;
  std::fflush(nullptr);
  std::_Exit(101);
}

struct ContextJob {
  std::optional<Result<shell::AppContext>> result;
};

Result<shell::AppContext> create_context() {
  return config::build_app_context(config::embedded_assets());
}

// The configuration is built on a thread of its own with a large stack.
Result<shell::AppContext> build_on_config_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  ContextJob job;
  pthread_t thread;
  int error = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "config");
        static_cast<ContextJob*>(data)->result = create_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (error != 0)
    fail_start(std::string("unable to create thread with 8MiB stack: ") +
               foundation::os_error_text(error));
  pthread_join(thread, nullptr);
  if (!job.result) fail_start("the configuration thread ended without a configuration");
  return std::move(*job.result);
}

[[noreturn]] void run(int argc, char** argv) {
  // Web Audio needs a channel count from GStreamer; it must be in the environment before WebKit
  // starts.
  setenv("WEBKIT_GST_MAX_NUMBER_OF_AUDIO_OUTPUT_CHANNELS", "2", 0);
  // A TMPDIR naming no folder would break every temporary file of the process, the web view's
  // and the children's included: the system's own folder is used instead.
  if (const char* temp = std::getenv("TMPDIR"); temp && *temp) {
    std::error_code ec;
    if (!std::filesystem::is_directory(temp, ec)) {
      foundation::log_line(std::string("TMPDIR ") + temp +
                           " is not a folder; using the system's temporary folder");
      unsetenv("TMPDIR");
    }
  }
  shell::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }

  shell::Builder builder;
  builder.setup(setup_app).invoke_handler([](const shell::AppHandle& app, shell::Invocation& call) {
    return invoke_handler(app, call);
  });
  builder.options(options);

  auto context = build_on_config_thread();
  if (!context) {
    std::cerr << context.error() << std::endl;
    fail_start("failed to create the compiled-in application configuration");
  }
  context->answered_at_once = command_table().answered_at_once();
  // The facilities read their settings from the configuration, so they join once it is built,
  // in their fixed order and still before the application is built.
  for (auto& plugin :
       shell::plugins::make_facilities({&shell::write_system_clipboard,
                                        context->facility_settings, context->identity.version}))
    builder.plugin(std::move(plugin));
  auto app = std::move(builder).build(std::move(*context));
  if (!app) fail_start("error while running the application: " + app.error());
  (*app)->run();
  std::_Exit(0);  // not reached: the loop ends the process
}

}  // namespace
}  // namespace pelmor

int main(int argc, char** argv) {
  pelmor::run(argc, argv);
}
