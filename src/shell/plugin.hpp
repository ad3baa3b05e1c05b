#pragma once
// A facility of the shell, reached from the page as "plugin:<name>|<command>". The shell checks
// the origin and the capability grants before a plugin sees a call.
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"

namespace pelmor::shell {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Script run in every page at document start, before the page's own scripts; may be empty.
  virtual std::string init_script() const { return {}; }
  // Called on a worker thread with call.command holding the command without its prefix.
  // Answers through call.respond, exactly once, possibly later.
  virtual void invoke(const AppHandle& app, Invocation call) = 0;
};

}  // namespace pelmor::shell
