#pragma once
// The page's alert, confirm, prompt and leave-page questions shown as the program's own dialogs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace pelmor::shell::gtk {

// WebKit's own dialogs are drawn inside the view and titled after the page's address; these are
// titled `title`, modal and kept above `window`.
void own_script_dialogs(WebKitWebView* view, GtkWindow* window, const std::string& title);

}  // namespace pelmor::shell::gtk
