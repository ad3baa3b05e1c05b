#pragma once
// The shell on GTK 3 and WebKitGTK 4.1, shared by the files of this folder only: each concern
// (application, windows, web view, scheme, navigation, permissions, automation, tray, save
// dialog) lives in its own file and works on this one class.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builder.hpp"
#include "shell/dispatch.hpp"
#include "shell/gtk/modal_slot.hpp"
#include "shell/gtk/page_channel.hpp"
#include "shell/page_work.hpp"
#include "shell/worker_pool.hpp"

namespace pelmor::shell::gtk {

// Runs the quit steps and ends the process at once, from any thread.
[[noreturn]] void end_process(int code);

// A copy of the image as a pixbuf, or nullptr when the image is empty or short of pixels.
GdkPixbuf* pixbuf_of(const Image& image);

// The view stays on the program's own origin and opens no new windows.
gboolean decide_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer);
// A main frame that committed a document off the program's origin is taken back to it; the data
// is the window's label.
void return_to_origin(WebKitWebView* view, WebKitLoadEvent event, gpointer label);
// Microphones and the device list are allowed; cameras and everything else are refused.
gboolean decide_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer);

class GtkWindowHandle final : public Window {
 public:
  GtkWindowHandle(std::string label, GtkWindow* window, WebKitWebView* view,
                  std::shared_ptr<ModalSlot> modal, std::shared_ptr<PageChannel> channel)
      : label_(std::move(label)),
        window_(window),
        view_(view),
        modal_(std::move(modal)),
        channel_(std::move(channel)) {}

  std::string label() const override { return label_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }
  ModalSlot& modal() const { return *modal_; }
  // Main thread only.
  PageChannel& channel() const { return *channel_; }
  void forget() {
    window_ = nullptr, view_ = nullptr;
    channel_->forget();
  }

  Status show() override;
  Status set_focus() override;
  Status unminimize() override;
  Status set_position(std::int32_t x, std::int32_t y) override;
  Result<std::optional<Monitor>> primary_monitor() override;

 private:
  template <class F>
  Status on_window(F op);

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::shared_ptr<ModalSlot> modal_;
  std::shared_ptr<PageChannel> channel_;
};

class GtkShell;

struct Tray {
  TrayIconSpec spec;
  AppIndicator* indicator = nullptr;
  // The handle its menu answers with.
  const GtkShell* shell = nullptr;
};

class GtkShell final : public AppHandle, public Application {
 public:
  GtkShell(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup,
           CommandHandler handler, RunOptions options);

  Status build();
  [[noreturn]] void run() override;

  // AppHandle
  std::string identifier() const override;
  Result<std::filesystem::path> app_data_dir() const override;
  Result<std::filesystem::path> resource_dir() const override;
  std::shared_ptr<Window> get_window(std::string_view label) const override;
  const Image& default_window_icon() const override;
  Status emit(std::string_view event, std::string_view payload_json) const override;
  Result<std::optional<std::filesystem::path>> save_dialog(
      const SaveDialogOptions& options) const override;
  Result<TrayId> create_tray(TrayIconSpec spec) const override;
  void exit(int code) const override;
  void run_on_main_thread(std::function<void()> work) const override;
  void spawn(std::function<void()> task) const override;

 private:
  // What a view's signal handlers need to know of it.
  struct ViewData {
    GtkShell* shell;
    std::string label;
    WebKitWebView* view;
    std::shared_ptr<PageChannel> channel;
  };

  // web_view.cpp
  Status make_web_context();
  WebKitWebView* make_view(const WindowConfig& config, const std::shared_ptr<PageChannel>& channel);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer d);
  // The view's page `gone` was replaced: the work it started is ended on a worker.
  void end_page(const PageRef& gone, std::optional<std::string> reason);
  void take_calls(const ViewData& data, std::string_view frames);
  // Ends the program when the view's current web process does not greet in time.
  void expect_greeting(const ViewData& data);
  // web_process.cpp
  void watch_web_process(const ViewData& data);
  // scheme.cpp
  void register_scheme();
  static void serve(WebKitURISchemeRequest* request, gpointer self_ptr);
  // automation.cpp
  void allow_automation();
  static void add_echo_handler(WebKitUserContentManager* content);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  // window.cpp
  void make_window(const WindowConfig& config);
  void window_destroyed(const std::string& label);
  // tray.cpp
  Result<TrayId> add_tray(std::string id, TrayIconSpec spec) const;
  // save_dialog.cpp
  std::optional<std::filesystem::path> show_save_dialog(
      const SaveDialogOptions& options, std::shared_ptr<GtkWindowHandle> main) const;

  AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  RunOptions options_;
  Dispatcher dispatcher_;
  mutable WorkerPool pool_;
  WebKitWebContext* web_context_ = nullptr;
  std::filesystem::path extension_file_;
  // The commands whose calls, made together, travel to the dispatcher as one message.
  std::set<std::string, std::less<>> answered_at_once_;
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWindowHandle>, std::less<>> windows_;
  // Trays are added through the const handle; their list and image folder are touched only on
  // the main thread.
  mutable std::vector<std::unique_ptr<Tray>> trays_;
  mutable std::string icon_dir_;
  mutable std::atomic<int> next_tray_{0};
};

}  // namespace pelmor::shell::gtk
