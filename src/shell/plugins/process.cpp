/*
 * Ends or restarts the program on the page's request. exit hands an optional 32-bit code, 0 when
 * absent, to the app handle. restart runs the quit hooks, then replaces the process image through
 * restart_self, which rebuilds the argument list from /proc/self/cmdline. Only a failed restart
 * returns, and the page gets its error.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "foundation/os_error.hpp"
#include "shell/paths.hpp"
#include "shell/plugins/facilities.hpp"
#include "shell/plugins/facility.hpp"
#include "shell/quit_hooks.hpp"

namespace pelmor::shell::plugins {

using foundation::read_i32;

namespace {

class Process : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  void invoke(const AppHandle& app, Invocation call) override {
    if (call.command == "exit") {
      auto code = optional_arg(call, "code", &read_i32);
      if (!code) return call.respond(fail(code.error()));
      // Ends the process after the quit hooks; the reply below is for a handle that returns.
      app.exit(code->value_or(0));
      return call.respond(reply_null());
    }
    if (call.command == "restart") {
      run_quit_hooks();
      auto restarted = restart_self();
      return call.respond(fail("restart failed: " + restarted.error()));
    }
    call.respond(fail(not_supported(name(), call.command)));
  }
};

}  // namespace

Status restart_self() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument ends in a NUL, so "a\0b\0" (4 bytes) gives "a" and "b"; the next start is 4,
  // which ends the loop without adding an empty argument.
  for (std::size_t start = 0; start < all.size();) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) return fail("cannot read the program's arguments");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program file itself, also when the updater has just replaced it under the same name.
  PELMOR_TRY(exe, program_path());
  std::string path = exe->string();
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  ::execv(path.c_str(), argv.data());
  return fail(foundation::os_error_text(errno));
}

std::unique_ptr<Plugin> make_process() {
  return std::make_unique<Process>();
}

}  // namespace pelmor::shell::plugins
