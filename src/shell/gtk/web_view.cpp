// The web views: their shared context with the bridge's web-process extension, the page script,
// the calls that arrive from the extension for the dispatcher, and the replies and events sent
// back to the pages.
#include "foundation/json_value.hpp"
#include "foundation/unicode_text.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/page_work.hpp"
#include "shell/paths.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>

namespace pelmor::shell::gtk {

using foundation::Json;
using foundation::json_string_array;
using foundation::path_text;

namespace {

// The extension greets a page as the web process sets it up, long before its first document
// commits; this is the wait for a web process that never gets that far.
constexpr guint kHelloSeconds = 30;

// The web process's memory limit, and how often WebKit measures it (its default, 30 s, lets a
// swelling page grow by gigabytes between two looks).
constexpr guint kWebMemoryLimitMb = 1536;
constexpr double kMemoryPollSeconds = 2;

[[noreturn]] void extension_not_loaded(const std::filesystem::path& file) {
  std::cerr << "error while running the application: the bridge's web-process extension "
            << path_text(file) << " did not load in the web process" << std::endl;
  end_process(101);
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

// Link hints open connections and send host names to the system resolver outside the page's
// policy. WebKit's identifiers for these features are no stable interface: a view that cannot
// turn one off is not started.
constexpr const char* kLinkHintFeatures[] = {"LinkPreconnect", "LinkDNSPrefetch",
                                             "LinkPreconnectEarlyHints"};

[[noreturn]] void view_not_confined(std::string_view what) {
  std::cerr << "error while running the application: the web view " << what << std::endl;
  end_process(101);
}

void confine_view(WebKitSettings* settings) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (std::string_view id : kLinkHintFeatures) {
    WebKitFeature* found = nullptr;
    for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
      WebKitFeature* feature = webkit_feature_list_get(all, i);
      const char* name = webkit_feature_get_identifier(feature);
      if (name && id == name) found = feature;
    }
    if (found) webkit_settings_set_feature_enabled(settings, found, FALSE);
    bool off = found && !webkit_settings_get_feature_enabled(settings, found);
    if (!off) {
      webkit_feature_list_unref(all);
      view_not_confined("cannot turn off the page's link hints: feature " + std::string(id) +
                        (found ? " stays on" : " is unknown"));
    }
  }
  webkit_feature_list_unref(all);
  // A page restored from the back/forward cache is not set up again by the extension: its
  // bridge would stay dead. Without the cache, going back loads the page afresh.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (webkit_settings_get_enable_page_cache(settings))
    view_not_confined("cannot turn off its page cache");
}

}  // namespace

Status GtkShell::make_web_context() {
  // The extension is part of the program: beside it, whatever the resource folder.
  PELMOR_TRY(program, program_path());
  std::filesystem::path dir = program->parent_path() / PELMOR_WEB_EXTENSION_DIR;
  extension_file_ = dir / PELMOR_WEB_EXTENSION_FILE;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(extension_file_, ec))
    return fail("the bridge's web-process extension is missing: " + path_text(extension_file_));

  WebKitWebsiteDataManager* data = nullptr;
  // A persistent folder, so the page's localStorage survives a restart.
  if (auto dir = app_data_dir()) {
    auto base = (*dir / "webview").string();
    auto cache = (*dir / "webview-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  // Without a limit a page that swells takes the machine's memory until the kernel ends some
  // program. WebKit counts the web process's own memory (not its shared libraries) at each poll
  // and ends it past the limit; the view then loads its page again.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebMemoryLimitMb);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  web_context_ =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  if (data) g_object_unref(data);
  webkit_web_context_set_web_extensions_directory(web_context_, dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context_, g_variant_new_string(std::string(kAppOrigin).c_str()));

  // The shell's own facility answers at once as well.
  answered_at_once_.insert(context_.answered_at_once.begin(), context_.answered_at_once.end());
  for (const char* name : {"plugin:app|version", "plugin:app|name", "plugin:app|identifier"})
    answered_at_once_.emplace(name);

  register_scheme();
  if (options_.automation) allow_automation();
  return {};
}

WebKitWebView* GtkShell::make_view(const WindowConfig& config,
                                   const std::shared_ptr<PageChannel>& channel) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string> scripts;
  for (const auto& plugin : plugins_) scripts.push_back(plugin->init_script());
  std::string source = bridge_script(config.label, context_.global_interface, scripts);
  // The page script goes into the top frame's main world, the only place the extension puts its
  // entry; it runs before any script of the document.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  if (options_.automation) add_echo_handler(content);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                   content, "is-controlled-by-automation",
                   gboolean(options_.automation && config.label == "main"), nullptr));
  g_object_unref(content);
  channel->attach(view);
  auto free_data = [](gpointer d, GClosure*) { delete static_cast<ViewData*>(d); };
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(&GtkShell::on_user_message),
                        new ViewData{this, config.label, view, channel}, free_data,
                        GConnectFlags(0));
  // A document that commits before the extension greeted its page has no bridge: the extension
  // was not loaded. So does a web process that never greets at all.
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
        auto* data = static_cast<ViewData*>(d);
        if (event == WEBKIT_LOAD_COMMITTED && !data->channel->greeted)
          extension_not_loaded(data->shell->extension_file_);
      }),
      new ViewData{this, config.label, view, channel}, free_data, GConnectFlags(0));
  expect_greeting(ViewData{this, config.label, view, channel});
  watch_web_process(ViewData{this, config.label, view, channel});

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  g_object_set(settings, "enable-media-stream", TRUE, "enable-webaudio", TRUE,
               "enable-developer-extras", gboolean(options_.automation), nullptr);
  confine_view(settings);
  // Without a GPU the compositor draws every frame with any change through a software GL
  // rasterizer (tens of milliseconds a frame); painting on the CPU redraws only what changed.
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&decide_navigation), nullptr);
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(&return_to_origin), new std::string(config.label),
      [](gpointer label, GClosure*) { delete static_cast<std::string*>(label); }, GConnectFlags(0));
  g_signal_connect(view, "permission-request", G_CALLBACK(&decide_permission), nullptr);
  return view;
}

void GtkShell::expect_greeting(const ViewData& data) {
  struct Wait {
    ViewData data;
    std::uint64_t page;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kHelloSeconds,
      [](gpointer w) -> gboolean {
        auto* wait = static_cast<Wait*>(w);
        const ViewData& data = wait->data;
        // A web process that ended meanwhile is not the one this wait is for.
        if (data.channel->page() == wait->page && !data.channel->greeted &&
            data.shell->get_window(data.label))
          extension_not_loaded(data.shell->extension_file_);
        return G_SOURCE_REMOVE;
      },
      new Wait{data, data.channel->page()}, [](gpointer w) { delete static_cast<Wait*>(w); });
}

gboolean GtkShell::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer d) {
  auto* data = static_cast<ViewData*>(d);
  std::string_view name = webkit_user_message_get_name(message);
  if (name == kHelloMessage) {
    data->channel->greeted = true;
    return TRUE;
  }
  if (name == kDocumentMessage) {
    GVariant* body = webkit_user_message_get_parameters(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_UINT64)) return TRUE;
    PageRef gone{data->label, data->channel->page()};
    if (data->channel->new_document(g_variant_get_uint64(body)))
      data->shell->end_page(gone, std::nullopt);
    return TRUE;
  }
  if (name != kCallMessage) return FALSE;
  GVariant* body = webkit_user_message_get_parameters(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_BYTESTRING)) return TRUE;
  gsize size = 0;
  auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
  data->shell->take_calls(*data, std::string_view(bytes ? bytes : "", size));
  return TRUE;
}

void GtkShell::take_calls(const ViewData& data, std::string_view text) {
  const std::shared_ptr<PageChannel>& channel = data.channel;
  PageMessage base;
  base.window_label = data.label;
  // The extension posts only from the main frame's main world, so the view's address is the
  // sender's.
  const char* uri = webkit_web_view_get_uri(data.view);
  base.origin = origin_of(uri ? uri : "");
  base.page = channel->page();
  auto route = [&](std::string body, Responder respond) {
    PageMessage message = base;
    message.body = std::move(body);
    dispatcher_.dispatch(*this, std::move(message), std::move(respond));
  };
  // A reply that comes back after the page's web process ended is for a page no longer there.
  const std::uint64_t page = channel->page();
  auto reply_to = [&channel, page](std::string_view id) -> Responder {
    return [channel, page, id = std::string(id)](Reply answer) {
      // Replies from workers reach the main thread in batches; an inline one is answered at
      // once, behind any reply already waiting.
      post_page_work([channel, page, id, answer = std::move(answer)] {
        channel->add_reply(page, id, answer);
      });
    };
  };
  // The replies of calls answered at once leave together with the lot, after the routing.
  channel->hold();
  std::vector<Frame> together;
  for (const Frame& call : read_frames(text)) {
    // One too large for the dispatcher goes alone, to be refused as itself.
    if (call.text.size() <= kMaxMessageBytes &&
        answered_at_once_.contains(leading_command(call.text))) {
      together.push_back(call);
      continue;
    }
    route(std::string(call.text), reply_to(call.id));
  }
  if (together.size() == 1) {
    route(std::string(together[0].text), reply_to(together[0].id));
  } else if (together.size() > 1) {
    // Several calls of commands that answer at once go as one message, a JSON array of their
    // texts; its reply is the array of their reply texts.
    std::vector<std::string> ids, texts;
    for (const Frame& call : together) {
      ids.emplace_back(call.id);
      texts.emplace_back(call.text);
    }
    auto shared_ids = std::make_shared<const std::vector<std::string>>(std::move(ids));
    PageMessage message = base;
    message.body = json_string_array(texts);
    dispatcher_.dispatch(
        *this, std::move(message),
        [channel, page, ids = shared_ids](Reply answer) {
          post_page_work([channel, page, ids, answer = std::move(answer)] {
            if (!answer) {
              for (const auto& id : *ids) channel->add_reply(page, id, answer);
              return;
            }
            Json replies = Json::parse(*answer, nullptr, false);
            bool whole = replies.is_array() && replies.size() == ids->size();
            for (std::size_t i = 0; i < ids->size(); ++i) {
              // Null: the call is still running and answers on its own.
              if (whole && replies[i].is_null()) continue;
              bool readable = whole && replies[i].is_string();
              channel->add_reply_text(
                  page, (*ids)[i],
                  readable ? replies[i].get_ref<const std::string&>() : std::string_view());
            }
          });
        },
        [channel, page, ids = shared_ids](std::size_t index, Reply answer) {
          post_page_work([channel, page, id = (*ids)[index], answer = std::move(answer)] {
            channel->add_reply(page, id, answer);
          });
        });
  }
  channel->release();
}

void GtkShell::end_page(const PageRef& gone, std::optional<std::string> reason) {
  page_replaced(gone, std::move(reason),
                [this](std::function<void()> work) { spawn(std::move(work)); });
}

Status GtkShell::emit(std::string_view event, std::string_view payload_json) const {
  std::string frame = event_frame_text(event, payload_json);
  // The same queue as the replies, so a page sees a body's events before its reply.
  post_page_work([this, frame = std::move(frame)] {
    std::vector<std::shared_ptr<GtkWindowHandle>> targets;
    {
      std::lock_guard lock(windows_mutex_);
      for (const auto& [label, handle] : windows_) targets.push_back(handle);
    }
    for (const auto& handle : targets) handle->channel().add_event(frame);
  });
  return {};
}

}  // namespace pelmor::shell::gtk
