// The application: building the shell, its main loop, the quit signals, the way out, and the
// system clipboard it offers the commands.
#include <glib-unix.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/paths.hpp"
#include "shell/quit_hooks.hpp"

namespace pelmor::shell {

namespace gtk {

namespace {

int quit_signal_pipe[2] = {-1, -1};

// A terminal hang-up or a quit key ends the program like SIGTERM: through the quit steps, so
// its children stop with it. GLib's own signal sources do not cover SIGQUIT, hence the pipe.
void watch_quit_signals() {
  if (::pipe2(quit_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("cannot watch the quit signals");
    return;
  }
  g_unix_fd_add(
      quit_signal_pipe[0], G_IO_IN,
      [](gint, GIOCondition, gpointer) -> gboolean { end_process(0); }, nullptr);
  struct sigaction action {};
  action.sa_handler = [](int) {
    int saved = errno;
    char byte = 1;
    (void)!::write(quit_signal_pipe[1], &byte, 1);
    errno = saved;
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

[[noreturn]] void end_process(int code) {
  run_quit_hooks();
  std::fflush(nullptr);
  std::_Exit(code);
}

GtkShell::GtkShell(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins,
                   SetupHook setup, CommandHandler handler, RunOptions options)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      options_(options),
      dispatcher_(plugins_, std::move(handler), context_.grant_check, context_.window_check,
                  context_.identity) {}

Status GtkShell::build() {
  PELMOR_CHECK(make_web_context());
  for (const WindowConfig& config : context_.windows) make_window(config);
  PELMOR_CHECK(add_tray(context_.tray.id, TrayIconSpec{context_.tray.icon, {}, {}, true, {}, {}}));
  return {};
}

[[noreturn]] void GtkShell::run() {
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
  gtk_main();
  end_process(0);
}

std::string GtkShell::identifier() const {
  return context_.identity.identifier;
}

Result<std::filesystem::path> GtkShell::app_data_dir() const {
  return shell::app_data_dir(identifier());
}

Result<std::filesystem::path> GtkShell::resource_dir() const {
  return shell::resource_dir();
}

void GtkShell::exit(int code) const {
  if (on_main_thread()) end_process(code);
  post_to_main([code] { end_process(code); });
}

void GtkShell::run_on_main_thread(std::function<void()> work) const {
  post_to_main(std::move(work));
}

void GtkShell::spawn(std::function<void()> task) const {
  pool_.spawn(std::move(task));
}

}  // namespace gtk

Result<std::unique_ptr<Application>> Builder::build(AppContext context) && {
  gtk::mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialize GTK: cannot open the display");
  auto shell = std::make_unique<gtk::GtkShell>(std::move(context), std::move(plugins_),
                                               std::move(setup_), std::move(handler_), options_);
  PELMOR_CHECK(shell->build());
  return std::unique_ptr<Application>(std::move(shell));
}

Status write_system_clipboard(const std::string& text) {
  return gtk::run_on_main_sync([&]() -> Status {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return fail("no clipboard is available");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // Hands the text to a clipboard manager, when one runs, so it outlives the program.
    gtk_clipboard_store(clipboard);
    return {};
  });
}

}  // namespace pelmor::shell
