/*
 * Default checks: only the "main" window reaches the back end, and it may run only plugin:event|
 * and plugin:app| commands.
 */
#include "shell/app_context.hpp"

namespace pelmor::shell {

bool default_window_check(std::string_view window_label) {
  return window_label == "main";
}

bool default_grant_check(std::string_view window_label, std::string_view command) {
  if (!default_window_check(window_label)) return false;
  return command.starts_with("plugin:event|") || command.starts_with("plugin:app|");
}

}  // namespace pelmor::shell
