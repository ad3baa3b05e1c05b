#pragma once
// The page's alert, confirm, prompt and leave-page questions shown as the program's own dialogs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/modal_slot.hpp"

namespace pelmor::shell::gtk {

// WebKit's own dialogs are drawn inside the view and titled after the page's address; these are
// titled `title`, modal and kept above `window`. One asked for while the window's slot is held
// (another dialog is open) is answered at once as dismissed: alert returns, confirm is false,
// prompt is null.
void own_script_dialogs(WebKitWebView* view, GtkWindow* window, const std::string& title,
                        std::shared_ptr<ModalSlot> modal);

}  // namespace pelmor::shell::gtk
