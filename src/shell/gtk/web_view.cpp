// The web views: their shared context, the content manager with the bridge scripts, the
// script-message handler that hands page calls to the dispatcher, and events sent to the pages.
#include "shell/bridge_script.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/json_value.hpp"

#include <unistd.h>

#include <filesystem>

namespace pelmor::shell::gtk {

namespace {

// A success is the body's JSON text itself, handed over without a copy (the engine reads it once
// into its own string); a failure is an object holding the error as JSON text, so that no text of
// a body can pass for one. The bridge's world script turns both into the page's reply text.
JSCValue* reply_value(JSCContext* js, Reply answer) {
  if (!answer) {
    // JSON text holds no NUL, so the C string carries all of it.
    std::string failure = encode_failure(answer.error());
    JSCValue* object = jsc_value_new_object(js, nullptr, nullptr);
    JSCValue* text = jsc_value_new_string(js, failure.c_str());
    jsc_value_object_set_property(object, std::string(kFailureKey).c_str(), text);
    g_object_unref(text);
    return object;
  }
  auto* owned = new std::string(std::move(*answer));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  return value;
}

// A GPU the engine can render with shows as a DRM render node this user may open.
bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0 &&
        ::access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

}  // namespace

void GtkShell::make_web_context() {
  WebKitWebsiteDataManager* data = nullptr;
  // A persistent folder, so the page's localStorage survives a restart.
  if (auto dir = app_data_dir()) {
    auto base = (*dir / "webview").string();
    auto cache = (*dir / "webview-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  web_context_ =
      data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
  if (data) g_object_unref(data);

  register_scheme();
  if (options_.automation) allow_automation();
}

WebKitWebView* GtkShell::make_view(const WindowConfig& config) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string> scripts;
  for (const auto& plugin : plugins_) scripts.push_back(plugin->init_script());
  std::string source = bridge_script(config.label, context_.global_interface, scripts);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The handler exists only in the bridge's world, and that world gets its script in the top
  // frame only: no frame's script can post to it. The messages carry no sending frame, so the
  // origin checked in on_message is the top frame's, the only one that can send.
  std::string world(kBridgeWorld);
  // The shell's own facility answers at once as well.
  std::vector<std::string> at_once = context_.answered_at_once;
  for (const char* name : {"plugin:app|version", "plugin:app|name", "plugin:app|identifier"})
    at_once.emplace_back(name);
  WebKitUserScript* forwarder = webkit_user_script_new_for_world(
      bridge_world_script(at_once).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(content, forwarder);
  webkit_user_script_unref(forwarder);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(kMessageHandlerName).c_str(), world.c_str());

  if (options_.automation) add_echo_handler(content);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                   content, "is-controlled-by-automation",
                   gboolean(options_.automation && config.label == "main"), nullptr));
  g_object_unref(content);
  auto* data = new ViewData{this, config.label, view};
  g_signal_connect_data(
      content, "script-message-with-reply-received::pelmor", G_CALLBACK(&GtkShell::on_message),
      data, [](gpointer d, GClosure*) { delete static_cast<ViewData*>(d); }, GConnectFlags(0));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  g_object_set(settings, "enable-media-stream", TRUE, "enable-webaudio", TRUE,
               "enable-developer-extras", gboolean(options_.automation), nullptr);
  // Without a GPU the compositor draws every frame with any change through a software GL
  // rasterizer (tens of milliseconds a frame); painting on the CPU redraws only what changed.
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&decide_navigation), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(&decide_permission), nullptr);
  return view;
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer d) {
  auto* data = static_cast<ViewData*>(d);
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  Responder respond = [reply, js](Reply answer) {
    // Replies from workers reach the main thread in batches; an inline one is answered at once,
    // behind any reply already waiting.
    post_page_work([reply, js, answer = std::move(answer)]() mutable {
      JSCValue* out = reply_value(js, std::move(answer));
      webkit_script_message_reply_return_value(reply, out);
      g_object_unref(out);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  PageMessage message;
  message.window_label = data->label;
  const char* uri = webkit_web_view_get_uri(data->view);
  message.origin = origin_of(uri ? uri : "");
  if (jsc_value_is_string(value)) {
    // Measured before it is copied out: each UTF-16 unit is at least one byte of UTF-8.
    JSCValue* length = jsc_value_object_get_property(value, "length");
    double units = jsc_value_to_double(length);
    g_object_unref(length);
    if (units > double(kMaxMessageBytes)) {
      respond(fail(message_too_large(std::size_t(units), "characters")));
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    message.body = text;
    g_free(text);
  }
  data->shell->dispatcher_.dispatch(*data->shell, std::move(message), std::move(respond));
  return TRUE;
}

Status GtkShell::emit(std::string_view event, std::string_view payload_json) const {
  std::string script = event_script(event, payload_json);
  // The same queue as the replies, so a page sees a body's events before its reply.
  post_page_work([this, script = std::move(script)] {
    std::vector<std::shared_ptr<GtkWindowHandle>> targets;
    {
      std::lock_guard lock(windows_mutex_);
      for (const auto& [label, handle] : windows_) targets.push_back(handle);
    }
    for (const auto& handle : targets) {
      if (handle->view()) {
        webkit_web_view_evaluate_javascript(handle->view(), script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    }
  });
  return {};
}

}  // namespace pelmor::shell::gtk
