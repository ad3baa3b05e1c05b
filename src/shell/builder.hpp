#pragma once
// Assembles the application: plugins in order, one setup hook, one command handler; the
// backend builds and runs it from the compiled-in configuration.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"
#include "shell/plugin.hpp"

namespace pelmor::shell {

// Called once on the main thread after the loop started and the configured windows exist.
using SetupHook = std::function<Status(const AppHandle&)>;
// Called on the main thread for each call that names no plugin; moves the invocation out and
// returns true when it takes the call.
using CommandHandler = std::function<bool(const AppHandle&, Invocation&)>;

struct RunOptions {
  bool automation = false;  // let WebKitWebDriver drive the main window
};

// The system clipboard as the backend offers it, for the program to hand to the facilities.
Status write_system_clipboard(const std::string& text);

class Application {
 public:
  virtual ~Application() = default;
  // Drives the event loop on the main thread until the process ends.
  [[noreturn]] virtual void run() = 0;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  Builder& options(RunOptions options) {
    options_ = options;
    return *this;
  }

  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Implemented by the platform backend (src/shell/gtk/).
  Result<std::unique_ptr<Application>> build(AppContext context) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
  RunOptions options_;
};

}  // namespace pelmor::shell
