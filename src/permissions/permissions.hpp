#pragma once
// The permission screen's commands. Linux asks for neither permission up front, so every answer
// is a fixed value built anew on each call.
#include <optional>
#include <string>

#include "shell/command_table.hpp"

namespace pelmor::permissions {

struct PermissionStatus {
  std::string status;
  std::string permission_type;
  std::optional<bool> prompt_shown;
  std::optional<std::string> error;
};

PermissionStatus microphone_not_applicable();
PermissionStatus accessibility_not_applicable();
PermissionStatus microphone_request_answer();

void register_permissions_commands(shell::CommandTable& table);

}  // namespace pelmor::permissions
