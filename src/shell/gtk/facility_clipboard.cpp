#include <gtk/gtk.h>

#include "shell/gtk/main_thread.hpp"
#include "shell/plugins/facilities.hpp"

namespace pelmor::shell::plugins {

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

}  // namespace pelmor::shell::plugins
