#include "permissions/permissions.hpp"

#include "shell/json_value.hpp"

namespace pelmor::permissions {
namespace {

using shell::AppHandle;
using shell::Invocation;
using shell::Reply;

Reply check_all_permissions(const AppHandle&, const Invocation&) {
  return "{\"microphone\":" + permission_status_to_json(microphone_not_applicable()) +
         ",\"accessibility\":" + permission_status_to_json(accessibility_not_applicable()) + "}";
}

Reply check_microphone_permission(const AppHandle&, const Invocation&) {
  return permission_status_to_json(microphone_not_applicable());
}

Reply request_microphone_permission(const AppHandle&, const Invocation&) {
  return permission_status_to_json(microphone_request_answer());
}

Reply open_microphone_settings(const AppHandle&, const Invocation&) {
  return shell::reply_null();
}

Reply accessibility(const AppHandle&, const Invocation&) {
  return permission_status_to_json(accessibility_not_applicable());
}

}  // namespace

PermissionStatus microphone_not_applicable() {
  return {"not-applicable", "microphone", {}, {}};
}
PermissionStatus accessibility_not_applicable() {
  return {"not-applicable", "accessibility", {}, {}};
}
PermissionStatus microphone_request_answer() {
  return {"not-determined", "microphone", false,
          "Microphone permission is requested when recording starts"};
}

std::string permission_status_to_json(const PermissionStatus& s) {
  std::string out = "{\"status\":";
  shell::append_json_string(out, s.status);
  out += ",\"permission_type\":";
  shell::append_json_string(out, s.permission_type);
  out += ",\"prompt_shown\":";
  out += s.prompt_shown ? (*s.prompt_shown ? "true" : "false") : "null";
  out += ",\"error\":";
  if (s.error) {
    shell::append_json_string(out, *s.error);
  } else {
    out += "null";
  }
  out += "}";
  return out;
}

void register_permissions_commands(shell::CommandTable& table) {
  table.add("check_all_permissions", &check_all_permissions);
  table.add("check_microphone_permission", &check_microphone_permission);
  table.add("request_microphone_permission", &request_microphone_permission);
  table.add("open_microphone_settings", &open_microphone_settings);
  table.add("check_accessibility_permission", &accessibility);
  table.add("request_accessibility_permission", &accessibility);
}

}  // namespace pelmor::permissions
