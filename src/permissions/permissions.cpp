/*
 * Answers the permission screen's commands with fixed PermissionStatus values written as JSON
 * through the field descriptions declared here. The check and request commands are registered
 * inline because their answers never vary. Only opening the sound settings goes through the
 * ordinary table entry, since it starts a program. Both accessibility commands share one handler.
 */
#include "permissions/permissions.hpp"

#include <type_traits>

#include "foundation/json_record.hpp"
#include "permissions/sound_settings.hpp"

namespace pelmor::permissions {

// All four keys in declared order, null for an absent value.
static constexpr auto record_fields(std::type_identity<PermissionStatus>) {
  using R = PermissionStatus;
  return foundation::describe<R>("struct PermissionStatus", foundation::field("status", &R::status),
                                 foundation::field("permission_type", &R::permission_type),
                                 foundation::field("prompt_shown", &R::prompt_shown),
                                 foundation::field("error", &R::error));
}

namespace {

// The check_all_permissions reply: one object holding a PermissionStatus object under "microphone"
// and one under "accessibility".
struct AllPermissions {
  PermissionStatus microphone;
  PermissionStatus accessibility;
};

constexpr auto record_fields(std::type_identity<AllPermissions>) {
  using R = AllPermissions;
  return foundation::describe<R>("struct AllPermissions",
                                 foundation::field("microphone", &R::microphone),
                                 foundation::field("accessibility", &R::accessibility));
}

using shell::AppHandle;
using shell::Invocation;
using shell::Reply;

// Ignores the app and the call; both statuses are built anew on each call.
Reply check_all_permissions(const AppHandle&, const Invocation&) {
  return foundation::record_json(
      AllPermissions{microphone_not_applicable(), accessibility_not_applicable()});
}

Reply check_microphone_permission(const AppHandle&, const Invocation&) {
  return foundation::record_json(microphone_not_applicable());
}

Reply request_microphone_permission(const AppHandle&, const Invocation&) {
  return foundation::record_json(microphone_request_answer());
}

// Linux has no microphone permission to grant; the sound settings are where a microphone is
// chosen and unmuted.
Reply open_microphone_settings(const AppHandle&, const Invocation&) {
  // A failure of open_sound_settings, such as no program being found, becomes the command's error;
  // on success the reply is null.
  PELMOR_CHECK(open_sound_settings());
  return shell::reply_null();
}

Reply accessibility(const AppHandle&, const Invocation&) {
  return foundation::record_json(accessibility_not_applicable());
}

}  // namespace

PermissionStatus microphone_not_applicable() {
  // prompt_shown and error stay empty, so the reply carries null for both.
  return {"not-applicable", "microphone", {}, {}};
}
PermissionStatus accessibility_not_applicable() {
  return {"not-applicable", "accessibility", {}, {}};
}
// Unlike the check, a request answers "not-determined", with prompt_shown false and a message
// explaining when the prompt comes.
PermissionStatus microphone_request_answer() {
  return {"not-determined", "microphone", false,
          "Microphone permission is requested when recording starts"};
}

void register_permissions_commands(shell::CommandTable& table) {
  // Inline: every answer is a fixed value on this platform.
  table.add_inline("check_all_permissions", &check_all_permissions);
  table.add_inline("check_microphone_permission", &check_microphone_permission);
  table.add_inline("request_microphone_permission", &request_microphone_permission);
  // Starts a program: not an inline answer.
  table.add("open_microphone_settings", &open_microphone_settings);
  // The check and the request share one handler, so both answer "not-applicable".
  table.add_inline("check_accessibility_permission", &accessibility);
  table.add_inline("request_accessibility_permission", &accessibility);
}

}  // namespace pelmor::permissions
