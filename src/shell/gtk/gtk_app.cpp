// The application on GTK 3 and WebKitGTK 4.1: windows with their web views, the custom scheme,
// the script-message bridge, events, tray icons, the save dialog and automation.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>

#include "shell/bridge_script.hpp"
#include "shell/builder.hpp"
#include "shell/dispatch.hpp"
#include "shell/file_filter.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/script_dialog.hpp"
#include "shell/os_error.hpp"
#include "shell/paths.hpp"
#include "shell/quit_hooks.hpp"
#include "shell/worker_pool.hpp"

namespace pelmor::shell {

namespace {

using gtk::on_main_thread;
using gtk::post_to_main;
using gtk::run_on_main_sync;

// Quit hooks are the only cleanup before exit: _Exit skips destructors and atexit handlers, so the
// C streams are flushed by hand first.
[[noreturn]] void end_process(int code) {
  run_quit_hooks();
  std::fflush(nullptr);
  std::_Exit(code);
}

// Written by the signal handler and read by the main loop, so the real exit runs on the main
// thread and not inside the handler.
int quit_signal_pipe[2] = {-1, -1};

// A terminal hang-up or a quit key ends the program like SIGTERM: through the quit steps, so
// its children stop with it. GLib's own signal sources do not cover SIGQUIT, hence the pipe.
void watch_quit_signals() {
  // The write end is non-blocking so the handler can never stall on a full pipe. Close-on-exec
  // keeps child processes from inheriting either end. If the pipe fails, the signals keep their
  // default action.
  if (::pipe2(quit_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("cannot watch the quit signals");
    return;
  }
  // The read end's watch calls end_process, which never returns, so the callback's missing return
  // value is never reached.
  g_unix_fd_add(
      quit_signal_pipe[0], G_IO_IN,
      [](gint, GIOCondition, gpointer) -> gboolean { end_process(0); }, nullptr);
  struct sigaction action {};
  // The handler only writes one byte, and it saves and restores errno so that the code it
  // interrupted still sees its own errno.
  action.sa_handler = [](int) {
    int saved = errno;
    char byte = 1;
    (void)!::write(quit_signal_pipe[1], &byte, 1);
    errno = saved;
  };
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
}

// Gives a new pixbuf reference that the caller must unref, or null for an empty or short image.
// For example, 16 by 16 needs at least 1024 bytes of RGBA.
GdkPixbuf* pixbuf_of(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < std::size_t(image.width) * image.height * 4) {
    return nullptr;
  }
  // The pixels are copied into a heap vector that the pixbuf owns and deletes through the destroy
  // callback, so the Image may go away while the pixbuf lives on.
  auto* copy = new std::vector<std::uint8_t>(image.rgba);
  return gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
      int(image.width) * 4,
      [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
}

class GtkShell;

// Shared between windows_ and anyone who got it from get_window. Every operation runs on the main
// thread through run_on_main_sync, where the window pointer is also cleared, so after forget the
// operations fail with "the window is closed".
class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(std::string label, GtkWindow* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}

  std::string label() const override { return label_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }
  // Called from window_destroyed after GTK destroys the window, so that no later call touches the
  // destroyed widgets.
  void forget() { window_ = nullptr, view_ = nullptr; }

  Status show() override {
    return on_window([](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
  }
  Status set_focus() override {
    return on_window([](GtkWindow* w) { gtk_window_present(w); });
  }
  Status unminimize() override {
    return on_window([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  Status set_position(std::int32_t x, std::int32_t y) override {
    return on_window([x, y](GtkWindow* w) {
      // The incoming position is in device pixels and GTK moves windows in logical ones. At scale
      // 2, (800, 600) becomes (400, 300); max with 1 avoids dividing by zero.
      int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
      gtk_window_move(w, x / scale, y / scale);
    });
  }
  // Reports device pixels: the logical geometry is multiplied by the monitor's scale, so 1920 by
  // 1080 at scale 2 gives 3840 by 2160. No primary monitor is an empty answer, not a failure.
  Result<std::optional<Monitor>> primary_monitor() override {
    return run_on_main_sync([this]() -> Result<std::optional<Monitor>> {
      if (!window_) return fail("the window is closed");
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
      GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
      if (!monitor) return std::optional<Monitor>{};
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
      return std::optional<Monitor>(Monitor{area.x * scale, area.y * scale,
                                            std::uint32_t(area.width * scale),
                                            std::uint32_t(area.height * scale)});
    });
  }

 private:
  template <class F>
  Status on_window(F op) {
    return run_on_main_sync([this, op]() -> Status {
      if (!window_) return fail("the window is closed");
      op(window_);
      return {};
    });
  }

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

// The spec stays with its indicator so that the menu callbacks can find on_menu. Each Tray is
// heap-held in trays_, so the pointer stored on its menu items stays valid.
struct Tray {
  TrayIconSpec spec;
  AppIndicator* indicator = nullptr;
};

class GtkShell final : public AppHandle, public Application {
 public:
  GtkShell(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup,
           CommandHandler handler, RunOptions options)
      : context_(std::move(context)),
        plugins_(std::move(plugins)),
        setup_(std::move(setup)),
        options_(options),
        dispatcher_(plugins_, std::move(handler), context_.grant_check, context_.window_check,
                    context_.identity) {}

  // The web context must exist first, since every window's view is created with it. Windows follow
  // in config order, then the default tray, whose failure fails the whole build.
  Status build() {
    make_web_context();
    for (const WindowConfig& config : context_.windows) make_window(config);
    if (auto tray =
            add_tray(context_.tray.id, TrayIconSpec{context_.tray.icon, {}, {}, true, {}, {}});
        !tray) {
      return fail(tray.error());
    }
    return {};
  }

  // The signal pipe is set up before the loop starts. The setup hook runs once (G_SOURCE_REMOVE)
  // on the loop, and a failing hook ends the process with code 101.
  [[noreturn]] void run() override {
    watch_quit_signals();
    // The setup hook runs before any page message: it is the first thing the loop does.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          auto* shell = static_cast<GtkShell*>(self);
          if (shell->setup_) {
            if (auto done = shell->setup_(*shell); !done) {
              std::cerr << "Failed to setup app: error encountered during setup hook: "
                        << done.error() << std::endl;
              end_process(101);
            }
          }
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // Returns only when something quits the GTK loop, and the process then ends through the quit
    // steps with code 0.
    gtk_main();
    end_process(0);
  }

  // AppHandle
  std::string identifier() const override { return context_.identity.identifier; }
  Result<std::filesystem::path> app_data_dir() const override {
    return shell::app_data_dir(identifier());
  }
  Result<std::filesystem::path> resource_dir() const override { return shell::resource_dir(); }

  // Called from worker threads too, hence the lock. The shared_ptr keeps the handle usable after
  // window_destroyed erases it from the map.
  std::shared_ptr<Window> get_window(std::string_view label) const override {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  const Image& default_window_icon() const override { return context_.default_window_icon; }

  // Returns success as soon as the script is posted: delivery happens later on the main thread,
  // and its outcome is not reported back.
  Status emit(std::string_view event, std::string_view payload_json) const override {
    std::string script = event_script(event, payload_json);
    post_to_main([this, script = std::move(script)] {
      std::vector<std::shared_ptr<GtkWindowHandle>> targets;
      {
        // The handles are copied under the lock and the scripts run after it is released, so no
        // JavaScript evaluation happens while the mutex is held.
        std::lock_guard lock(windows_mutex_);
        for (const auto& [label, handle] : windows_) targets.push_back(handle);
      }
      for (const auto& handle : targets) {
        // A handle whose window was destroyed has a null view and is skipped.
        if (handle->view()) {
          webkit_web_view_evaluate_javascript(handle->view(), script.c_str(), -1, nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
        }
      }
    });
    return {};
  }

  std::optional<std::filesystem::path> save_dialog(
      const SaveDialogOptions& options) const override {
    // The dialog waits for a person: its worker is replaced for the while, so cheap commands
    // are still answered however many dialogs are open.
    std::optional<std::filesystem::path> answer;
    pool_.run_blocking([&] { answer = show_save_dialog(options); });
    return answer;
  }

  // Runs the modal native dialog on the main thread, parented to the main window when it still
  // exists. Cancel, or an accept without a local filename, gives an empty answer.
  std::optional<std::filesystem::path> show_save_dialog(const SaveDialogOptions& options) const {
    return run_on_main_sync([this, &options]() -> std::optional<std::filesystem::path> {
      auto main = std::static_pointer_cast<GtkWindowHandle>(get_window("main"));
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(options.title.c_str(), main ? main->window() : nullptr,
                                      GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!options.default_file_name.empty())
        gtk_file_chooser_set_current_name(chooser, options.default_file_name.c_str());
      // Each filter's extensions become glob patterns, so "csv" and ".csv" both add "*.csv".
      for (const FileFilter& filter : options.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions)
          gtk_file_filter_add_pattern(f, extension_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, f);
      }
      std::optional<std::filesystem::path> chosen;
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
          chosen = std::filesystem::path(name);
          g_free(name);
        }
      }
      // Unref'd on every path after the dialog returns, whether or not a file was chosen.
      g_object_unref(dialog);
      return chosen;
    });
  }

  // fetch_add returns the old count, so the first call makes "tray-1", the next "tray-2".
  // const_cast is needed because the interface method is const while add_tray changes trays_ and
  // icon_dir_, which it does only on the main thread.
  Result<TrayId> create_tray(TrayIconSpec spec) const override {
    std::string id = "tray-" + std::to_string(next_tray_.fetch_add(1) + 1);
    return const_cast<GtkShell*>(this)->add_tray(id, std::move(spec));
  }

  // On the main thread the process ends here. Elsewhere the exit is posted and the calling thread
  // carries on until the main loop runs it.
  void exit(int code) const override {
    if (on_main_thread()) end_process(code);
    post_to_main([code] { end_process(code); });
  }
  void run_on_main_thread(std::function<void()> work) const override {
    post_to_main(std::move(work));
  }
  void spawn(std::function<void()> task) const override { pool_.spawn(std::move(task)); }

 private:
  // If app_data_dir fails, the default context is used and the page's storage does not persist
  // across restarts.
  void make_web_context() {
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
    // The context holds its own reference to the data manager, so this one is dropped.
    if (data) g_object_unref(data);

    webkit_web_context_register_uri_scheme(web_context_, "pelmor", &GtkShell::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    // Secure, so pages served by the scheme count as a secure context. CORS-enabled, so requests
    // from the app origin to the scheme are allowed.
    webkit_security_manager_register_uri_scheme_as_secure(security, "pelmor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "pelmor");

    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started",
                       G_CALLBACK(&GtkShell::on_automation_started), this);
    }
  }

  // Serves the custom scheme from the app's assets. Only URIs whose origin is exactly kAppOrigin
  // are looked up; any other host under the scheme gets a 404 "Not found" in plain text.
  static void serve(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkShell*>(self_ptr);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<AssetResponse> found;
    if (origin_of(uri) == kAppOrigin) {
      // A request without a path is looked up as "/".
      auto looked = lookup_asset(self->context_.assets, path ? path : "/");
      // A lookup error finishes the request as a load error instead of an HTTP response.
      if (!looked) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, looked.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
      }
      found = std::move(*looked);
    }
    int status = found ? 200 : 404;
    std::string mime = found ? found->mime_type : "text/plain";
    std::string body = found ? std::move(found->body) : std::string("Not found");
    // The body is copied into the GBytes, so the local string may go when this function returns.
    // The local references are dropped after the response is handed over.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
    webkit_uri_scheme_response_set_status(response, status, found ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(kAppOrigin).c_str());
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Gives the automation session the product name and version, and answers its request for a view
  // with the main window's view, or null once that window is gone.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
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

  // Heap-allocated once per signal connection and deleted by that connection's destroy notify, so
  // it lives exactly as long as the handler that uses it.
  struct ViewData {
    GtkShell* shell;
    std::string label;
    WebKitWebView* view;
  };

  // Builds one window and its view. The content manager carries the bridge script, with each
  // plugin's init script, for the page's top frame, plus the forwarder and the message handler in
  // the bridge's own world.
  void make_window(const WindowConfig& config) {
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
    // origin checked below is the top frame's, the only one that can send.
    std::string world(kBridgeWorld);
    WebKitUserScript* forwarder = webkit_user_script_new_for_world(
        bridge_world_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, forwarder);
    webkit_user_script_unref(forwarder);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kMessageHandlerName).c_str(), world.c_str());

    if (options_.automation) {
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
    // Only the "main" window is marked as controlled by automation, matching the view that
    // on_automation_started hands to a driver.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                     content, "is-controlled-by-automation",
                     gboolean(options_.automation && config.label == "main"), nullptr));
    g_object_unref(content);
    // The message handler is connected after the view holds the content manager. Each message
    // reaches on_message with this window's label and view.
    auto* data = new ViewData{this, config.label, view};
    g_signal_connect_data(
        content, "script-message-with-reply-received::pelmor", G_CALLBACK(&GtkShell::on_message),
        data, [](gpointer d, GClosure*) { delete static_cast<ViewData*>(d); }, GConnectFlags(0));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    g_object_set(settings, "enable-media-stream", TRUE, "enable-webaudio", TRUE,
                 "enable-developer-extras", gboolean(options_.automation), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkShell::on_permission_request),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    // Minimum size hints are set only when at least one minimum is positive, so a zero minimum
    // leaves GTK's own sizing alone.
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = config.min_width;
      hints.min_height = config.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (GdkPixbuf* icon = pixbuf_of(context_.default_window_icon)) {
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      // The window takes its own reference to the icon, so the one from pixbuf_of is dropped.
      g_object_unref(icon);
    }
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk::own_script_dialogs(view, GTK_WINDOW(window), context_.identity.product_name);

    // Stored under the lock before any destroy can fire, so window_destroyed always finds the
    // handle to forget.
    auto handle = std::make_shared<GtkWindowHandle>(config.label, GTK_WINDOW(window), view);
    {
      std::lock_guard lock(windows_mutex_);
      windows_[config.label] = handle;
    }
    // A page that closes itself (or a driver that ends its session) closes the window.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    // A second ViewData carries the label to the destroy handler. It is freed with that
    // connection, independently of the one used for messages.
    auto* closing = new ViewData{this, config.label, view};
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
          auto* data = static_cast<ViewData*>(d);
          data->shell->window_destroyed(data->label);
        }),
        closing, [](gpointer d, GClosure*) { delete static_cast<ViewData*>(d); }, GConnectFlags(0));

    // The page itself is served at the root, so the front end's router starts from "/".
    std::string url =
        std::string(kAppOrigin) + "/" + (config.url == "index.html" ? std::string() : config.url);
    // For example, "index.html" loads the root of kAppOrigin, and "settings.html" loads the app
    // origin with "/settings.html".
    webkit_web_view_load_uri(view, url.c_str());
    if (config.visible) gtk_widget_show_all(window);
  }

  // Runs on the main thread from the window's destroy signal. The handle is forgotten before it is
  // erased, so holders still keeping it get "the window is closed".
  void window_destroyed(const std::string& label) {
    bool none_left;
    {
      std::lock_guard lock(windows_mutex_);
      auto it = windows_.find(label);
      if (it != windows_.end()) {
        it->second->forget();
        windows_.erase(it);
      }
      // Read under the lock; the process then ends after the lock is released.
      none_left = windows_.empty();
    }
    // The program ends when its last window closes.
    if (none_left) end_process(0);
  }

  // Turns a script message into a PageMessage for the dispatcher. The origin comes from the view's
  // current URI, not from the message. A value that is not a string leaves the body empty for
  // dispatch to answer.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer d) {
    auto* data = static_cast<ViewData*>(d);
    PageMessage message;
    message.window_label = data->label;
    const char* uri = webkit_web_view_get_uri(data->view);
    message.origin = origin_of(uri ? uri : "");
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      message.body = text;
      g_free(text);
    }
    // The reply and the JS context are referenced here because the answer may come later from a
    // worker. The posted lambda drops both references once per answer, which dispatch's once
    // guarantees.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    Responder respond = [reply, js](Reply answer) {
      // Encoding runs on whatever thread answers; only the WebKit calls are posted to the main
      // thread.
      std::string text = answer ? encode_success(*answer) : encode_failure(answer.error());
      post_to_main([reply, js, text = std::move(text)] {
        JSCValue* out = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, out);
        g_object_unref(out);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    };
    // No late is passed, so a batch sent through this handler is refused.
    data->shell->dispatcher_.dispatch(*data->shell, std::move(message), std::move(respond));
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    // Returning FALSE leaves response decisions to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    // The view stays on its own origin; frames may still be blank documents of that origin.
    if (origin_of(target) == kAppOrigin || target == "about:blank" || target == "about:srcdoc") {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer) {
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      // Only microphone-only requests are granted; a request that includes a camera is denied.
      allow = webkit_user_media_permission_is_for_audio_device(media) &&
              !webkit_user_media_permission_is_for_video_device(media);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      // Device-info requests are granted. Every other kind is denied, and returning TRUE keeps
      // WebKit's default handling from running.
      allow = true;
    }
    if (allow) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  // Everything runs on the main thread via run_on_main_sync, which also keeps icon_dir_ and trays_
  // to that one thread.
  Result<TrayId> add_tray(std::string id, TrayIconSpec spec) {
    return run_on_main_sync([this, id, spec = std::move(spec)]() mutable -> Result<TrayId> {
      GdkPixbuf* pixbuf = pixbuf_of(spec.icon);
      if (!pixbuf) return fail("the tray icon image is empty");
      // The icon folder is created once per process with mkdtemp, and a quit hook removes it when
      // the process ends.
      if (icon_dir_.empty()) {
        std::error_code ec;
        auto temp = std::filesystem::temp_directory_path(ec);
        if (ec) {
          g_object_unref(pixbuf);
          return fail("cannot create a folder for the tray icon images: no temporary folder: " +
                      os_error_text(ec));
        }
        std::string pattern = (temp / "pelmor-tray-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
          int error = errno;
          g_object_unref(pixbuf);
          return fail("cannot create a folder for the tray icon images in " + temp.string() + ": " +
                      os_error_text(error));
        }
        icon_dir_ = pattern;
        add_quit_hook([dir = icon_dir_] {
          std::error_code ec;
          std::filesystem::remove_all(dir, ec);
        });
      }
      // The indicator loads icons by name from a folder, so the image is written as
      // "pelmor-ID.png" in icon_dir_, for example "pelmor-tray-1.png".
      std::string icon_name = "pelmor-" + id;
      auto file = (std::filesystem::path(icon_dir_) / (icon_name + ".png")).string();
      GError* error = nullptr;
      gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
      g_object_unref(pixbuf);
      if (!saved) {
        std::string text = std::string("cannot write the tray icon: ") +
                           (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return fail(text);
      }
      auto tray = std::make_unique<Tray>();
      tray->spec = std::move(spec);
      // Prefixed with the app identifier, so the indicator ids of different apps using the same
      // tray ids do not collide.
      std::string indicator_id = context_.identity.identifier + "-" + id;
      tray->indicator =
          app_indicator_new_with_path(indicator_id.c_str(), icon_name.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
      if (!tray->indicator) return fail("cannot create the tray icon");
      GtkWidget* menu = gtk_menu_new();
      Tray* raw = tray.get();
      for (const MenuItem& item : raw->spec.menu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
        // Each item carries its id string, freed with the item, and its Tray. The activate handler
        // reads both back and passes the id to on_menu.
        g_object_set_data_full(G_OBJECT(entry), "pelmor-id", g_strdup(item.id.c_str()), g_free);
        g_object_set_data(G_OBJECT(entry), "pelmor-tray", raw);
        g_signal_connect(
            entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
              auto* tray = static_cast<Tray*>(g_object_get_data(G_OBJECT(entry), "pelmor-tray"));
              const char* item_id =
                  static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "pelmor-id"));
              if (tray->spec.on_menu) tray->spec.on_menu(*static_cast<GtkShell*>(self), item_id);
            }),
            this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
      }
      gtk_widget_show_all(menu);
      app_indicator_set_menu(raw->indicator, GTK_MENU(menu));
      if (!raw->spec.tooltip.empty())
        app_indicator_set_title(raw->indicator, raw->spec.tooltip.c_str());
      // The indicator reports no clicks of its own: the menu is its only way in.
      // No tray host (as under Xvfb) is no failure: the indicator waits for one.
      app_indicator_set_status(raw->indicator, APP_INDICATOR_STATUS_ACTIVE);
      // Kept for the life of the shell, since the menu items keep a raw pointer to it.
      trays_.push_back(std::move(tray));
      return id;
    });
  }

  // Declaration order matters: dispatcher_ is initialized after context_ and plugins_, whose
  // members and reference it takes in the constructor.
  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  RunOptions options_;
  Dispatcher dispatcher_;
  // Mutable because the const AppHandle methods spawn tasks and run blocking work on it.
  mutable WorkerPool pool_;
  WebKitWebContext* web_context_ = nullptr;
  mutable std::mutex windows_mutex_;
  // std::less<> allows lookup by string_view without building a string.
  std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> windows_;
  std::vector<std::unique_ptr<Tray>> trays_;
  std::string icon_dir_;
  // Atomic because create_tray may be called from several worker threads at once.
  mutable std::atomic<int> next_tray_{0};
};

}  // namespace

Result<std::unique_ptr<Application>> Builder::build(AppContext context) && {
  // The calling thread is marked as the main thread before GTK starts, so later code can tell
  // whether to post or run directly.
  gtk::mark_main_thread();
  // Fails without a display, before any window or web context is made.
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialize GTK: cannot open the display");
  auto shell = std::make_unique<GtkShell>(std::move(context), std::move(plugins_),
                                          std::move(setup_), std::move(handler_), options_);
  if (auto built = shell->build(); !built) return fail(built.error());
  return std::unique_ptr<Application>(std::move(shell));
}

}  // namespace pelmor::shell
