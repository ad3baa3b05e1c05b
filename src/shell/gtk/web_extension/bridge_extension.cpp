// The web process's half of the bridge, loaded by WebKit into every web process of the program's
// context. On each document of the program's origin in a page's main frame it puts one native
// function on the main world's window; the page script takes it, hands it its receiver and gets
// the function that posts its calls. Calls go to the program as user messages, and the program's
// replies and events come back the same way, in the order it sent them. Nothing of this reaches
// another frame or script world: the function exists only there, and each call checks where it
// comes from.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

#include "shell/bridge_script.hpp"

namespace {

using pelmor::shell::kCallMessage;
using pelmor::shell::kDocumentMessage;
using pelmor::shell::kHelloMessage;
using pelmor::shell::kMaxPostUnits;
using pelmor::shell::kNativeEntry;
using pelmor::shell::kPageMessage;

WebKitWebExtension* extension_ = nullptr;
std::string app_origin_;

constexpr const char* kPageKey = "pelmor-bridge";

// What a page's bridge holds: the main world of its main frame's current document, and the
// receiver that document's page script handed over.
struct PageBridge {
  JSCContext* context = nullptr;
  JSCValue* receiver = nullptr;
  // The main frame's documents, counted as they come: what the program sends names the one it is
  // for, and anything for an earlier one is dropped, even when it arrives after the new one
  // took the old one's call ids.
  guint64 document = 0;

  void reset(JSCContext* now) {
    if (receiver) g_object_unref(receiver);
    receiver = nullptr;
    if (context) g_object_unref(context);
    context = now;
  }
  ~PageBridge() { reset(nullptr); }
};

PageBridge* bridge_of(WebKitWebPage* page) {
  return static_cast<PageBridge*>(g_object_get_data(G_OBJECT(page), kPageKey));
}

// The native functions know their page by its number, so a function kept past its page finds
// none.
struct PageRef {
  guint64 page_id;
};

WebKitWebPage* page_of(gpointer data) {
  return webkit_web_extension_get_page(extension_, static_cast<PageRef*>(data)->page_id);
}

bool is_app_address(const char* uri) {
  std::string_view text = uri ? uri : "";
  return text == app_origin_ ||
         (text.starts_with(app_origin_) && text.size() > app_origin_.size() &&
          text[app_origin_.size()] == '/');
}

// A call counts only from the main world of the main frame's document the bridge was set up
// for (a new document of the main frame replaces it), and only while the page is on the
// program's origin.
bool called_from_the_page(WebKitWebPage* page, PageBridge* bridge) {
  if (!page || !bridge || !bridge->context) return false;
  return jsc_context_get_current() == bridge->context &&
         is_app_address(webkit_web_page_get_uri(page));
}

gboolean post(JSCValue* text, gpointer data) {
  WebKitWebPage* page = page_of(data);
  PageBridge* bridge = page ? bridge_of(page) : nullptr;
  if (!called_from_the_page(page, bridge) || !bridge->receiver || !jsc_value_is_string(text))
    return FALSE;
  gsize size = 0;
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  gconstpointer raw = g_bytes_get_data(bytes, &size);
  // The page script never posts more; a UTF-16 unit is at most three bytes of UTF-8.
  if (size > 3 * kMaxPostUnits) {
    g_bytes_unref(bytes);
    return FALSE;
  }
  GVariant* body = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, raw, size, TRUE,
                                           GDestroyNotify(g_bytes_unref), bytes);
  WebKitUserMessage* message = webkit_user_message_new(std::string(kCallMessage).c_str(), body);
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  return TRUE;
}

// Takes the page script's receiver, once per document, and gives back the post function.
JSCValue* connect(JSCValue* receiver, gpointer data) {
  WebKitWebPage* page = page_of(data);
  PageBridge* bridge = page ? bridge_of(page) : nullptr;
  JSCContext* context = jsc_value_get_context(receiver);
  if (!called_from_the_page(page, bridge) || bridge->receiver || !jsc_value_is_function(receiver))
    return jsc_value_new_null(context);
  bridge->receiver = JSC_VALUE(g_object_ref(receiver));
  return jsc_value_new_function(
      context, "post", G_CALLBACK(post), new PageRef{webkit_web_page_get_id(page)},
      [](gpointer ref) { delete static_cast<PageRef*>(ref); }, G_TYPE_BOOLEAN, 1, JSC_TYPE_VALUE);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame) || world != webkit_script_world_get_default()) return;
  PageBridge* bridge = bridge_of(page);
  if (!bridge) return;
  // A new document: whatever the last one connected is gone with it, and the program is told
  // before the document can post anything.
  bridge->reset(nullptr);
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(std::string(kDocumentMessage).c_str(),
                              g_variant_new_uint64(++bridge->document)),
      nullptr, nullptr, nullptr);
  if (!is_app_address(webkit_frame_get_uri(frame))) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  bridge->reset(context);
  JSCValue* entry = jsc_value_new_function(
      context, std::string(kNativeEntry).c_str(), G_CALLBACK(connect),
      new PageRef{webkit_web_page_get_id(page)},
      [](gpointer ref) { delete static_cast<PageRef*>(ref); }, JSC_TYPE_VALUE, 1, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Configurable, so that the page script can delete it; neither enumerable nor writable.
  jsc_value_object_define_property_data(global, std::string(kNativeEntry).c_str(),
                                        JSC_VALUE_PROPERTY_CONFIGURABLE, entry);
  g_object_unref(global);
  g_object_unref(entry);
}

// The program's replies and events for the page: one string of frames for the receiver.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != kPageMessage) return FALSE;
  PageBridge* bridge = bridge_of(page);
  GVariant* body = webkit_user_message_get_parameters(message);
  if (!bridge || !bridge->receiver || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(tay)")))
    return TRUE;
  guint64 document = 0;
  GVariant* frames = nullptr;
  g_variant_get(body, "(t@ay)", &document, &frames);
  if (document != bridge->document) {
    g_variant_unref(frames);
    return TRUE;
  }
  GBytes* bytes = g_variant_get_data_as_bytes(frames);
  g_variant_unref(frames);
  JSCValue* text = jsc_value_new_string_from_bytes(bridge->context, bytes);
  g_bytes_unref(bytes);
  // Held while it runs: a listener may navigate, which drops the bridge's hold on the receiver.
  JSCValue* receiver = JSC_VALUE(g_object_ref(bridge->receiver));
  JSCContext* context = JSC_CONTEXT(g_object_ref(bridge->context));
  JSCValue* result = jsc_value_function_call(receiver, JSC_TYPE_VALUE, text, G_TYPE_NONE);
  if (result) g_object_unref(result);
  if (JSCException* thrown = jsc_context_get_exception(context)) {
    g_warning("the page's receiver threw: %s", jsc_exception_get_message(thrown));
    jsc_context_clear_exception(context);
  }
  g_object_unref(context);
  g_object_unref(receiver);
  g_object_unref(text);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_object_set_data_full(G_OBJECT(page), kPageKey, new PageBridge,
                         [](gpointer b) { delete static_cast<PageBridge*>(b); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  // Tells the program that the bridge is in place for this page.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(std::string(kHelloMessage).c_str(), nullptr), nullptr, nullptr,
      nullptr);
}

}  // namespace

// The program hands over its origin as the initialization data.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* data) {
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) {
    g_warning("the bridge extension was loaded without the program's origin");
    return;
  }
  extension_ = extension;
  app_origin_ = g_variant_get_string(data, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
