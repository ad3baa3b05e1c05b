// The save dialog, above the main window, with the caller's file filters.
#include "shell/file_filter.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_thread.hpp"

namespace pelmor::shell::gtk {

Result<std::optional<std::filesystem::path>> GtkShell::save_dialog(
    const SaveDialogOptions& options) const {
  auto main = std::static_pointer_cast<GtkWindowHandle>(get_window("main"));
  if (!main) return fail("No window to show the save dialog in");
  // Refused here, on the asking worker, before a thread or the main loop is taken for it: a page
  // asking for hundreds at once gets one dialog and as many quick refusals.
  ModalSlot& modal = main->modal();
  if (!modal.take()) return fail(std::string(kDialogAlreadyOpen));
  struct GiveBack {
    ModalSlot& modal;
    ~GiveBack() { modal.give_back(); }
  } give_back{modal};
  // The dialog waits for a person: its worker is replaced for the while, so cheap commands
  // are still answered while it is open.
  std::optional<std::filesystem::path> answer;
  pool_.run_blocking([&] { answer = show_save_dialog(options, main); });
  return answer;
}

std::optional<std::filesystem::path> GtkShell::show_save_dialog(
    const SaveDialogOptions& options, std::shared_ptr<GtkWindowHandle> main) const {
  return run_on_main_sync([&options, &main]() -> std::optional<std::filesystem::path> {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.c_str(), main->window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.default_file_name.empty())
      gtk_file_chooser_set_current_name(chooser, options.default_file_name.c_str());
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
    g_object_unref(dialog);
    return chosen;
  });
}

}  // namespace pelmor::shell::gtk
