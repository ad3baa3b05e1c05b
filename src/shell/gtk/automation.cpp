// Automation, for the end-to-end harness only: a driver may take over the main window's view,
// and a bare echo handler gives the benchmarks the platform's own round trip.
#include "shell/gtk/gtk_shell.hpp"

namespace pelmor::shell::gtk {

using foundation::SemVer;

void GtkShell::allow_automation() {
  webkit_web_context_set_automation_allowed(web_context_, TRUE);
  g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started),
                   this);
}

void GtkShell::add_echo_handler(WebKitUserContentManager* content) {
  // The bare round trip of the platform, which the IPC benchmark measures the bridge against.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "pelmor_echo",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::pelmor_echo",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     webkit_script_message_reply_return_value(reply, value);
                     return TRUE;
                   }),
                   nullptr);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  auto* shell = static_cast<GtkShell*>(self);
  webkit_application_info_set_name(info, shell->context_.identity.product_name.c_str());
  const SemVer& v = shell->context_.identity.semver;
  webkit_application_info_set_version(info, guint64(v.major), guint64(v.minor), guint64(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     auto main = static_cast<GtkShell*>(self)->get_window("main");
                     auto handle = std::static_pointer_cast<GtkWindowHandle>(main);
                     return handle ? handle->view() : nullptr;
                   }),
                   self);
}

}  // namespace pelmor::shell::gtk
