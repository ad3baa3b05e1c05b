// Tray icons: the indicator reads its image from a file, so each icon is written to a private
// folder that the quit steps remove.
#include <cerrno>
#include <cstdlib>

#include "foundation/os_error.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/quit_hooks.hpp"

namespace pelmor::shell::gtk {

using foundation::os_error_text;

// Creates a tray icon on the main thread and returns its id: tray-1, tray-2 and so on, taken from
// an atomic counter. add_tray turns the spec's image into a pixbuf and writes it as a PNG into a
// folder made once under the temporary directory and removed by a quit hook. It then points a new
// indicator at that file by name. Each menu item carries its own id and its tray, and activating
// it calls the spec's on_menu with the shell and that id. trays_ owns the finished tray.
Result<TrayId> GtkShell::create_tray(TrayIconSpec spec) const {
  // fetch_add returns the value before adding, so with the counter at 0 the first id is tray-1.
  std::string id = "tray-" + std::to_string(next_tray_.fetch_add(1) + 1);
  return add_tray(id, std::move(spec));
}

// All the work runs on the main thread while the caller waits; trays_ gets the tray only at the
// end, so a failure at any step adds none.
Result<TrayId> GtkShell::add_tray(std::string id, TrayIconSpec spec) const {
  return run_on_main_sync([this, id, spec = std::move(spec)]() mutable -> Result<TrayId> {
    GdkPixbuf* pixbuf = pixbuf_of(spec.icon);
    if (!pixbuf) return fail("the tray icon image is empty");
    // The folder is made for the first tray only; later trays write their files beside the first
    // one's.
    if (icon_dir_.empty()) {
      std::error_code ec;
      auto temp = std::filesystem::temp_directory_path(ec);
      if (ec) {
        g_object_unref(pixbuf);
        return fail("cannot create a folder for the tray icon images: no temporary folder: " +
                    os_error_text(ec));
      }
      // mkdtemp fills in the six X's in place, which is why it is handed the string's own buffer.
      std::string pattern = (temp / "pelmor-tray-XXXXXX").string();
      if (!mkdtemp(pattern.data())) {
        int error = errno;
        g_object_unref(pixbuf);
        return fail("cannot create a folder for the tray icon images in " + temp.string() + ": " +
                    os_error_text(error));
      }
      icon_dir_ = pattern;
      // The hook captures its own copy of the path, so it does not read icon_dir_ at quit.
      add_quit_hook([dir = icon_dir_] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      });
    }
    // The indicator gets this name, the file name without ".png", as its icon name and looks it up
    // in icon_dir_.
    std::string icon_name = "pelmor-" + id;
    auto file = (std::filesystem::path(icon_dir_) / (icon_name + ".png")).string();
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
      std::string text =
          std::string("cannot write the tray icon: ") + (error ? error->message : "unknown error");
      if (error) g_error_free(error);
      return fail(text);
    }
    auto tray = std::make_unique<Tray>();
    tray->spec = std::move(spec);
    tray->shell = this;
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
      g_object_set_data_full(G_OBJECT(entry), "pelmor-id", g_strdup(item.id.c_str()), g_free);
      // The handler reads the tray and the item id off the widget itself, so one callback with no
      // data of its own serves every item.
      g_object_set_data(G_OBJECT(entry), "pelmor-tray", raw);
      g_signal_connect(
          entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer) {
            auto* tray = static_cast<Tray*>(g_object_get_data(G_OBJECT(entry), "pelmor-tray"));
            const char* item_id =
                static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "pelmor-id"));
            if (tray->spec.on_menu) tray->spec.on_menu(*tray->shell, item_id);
          }),
          nullptr);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    app_indicator_set_menu(raw->indicator, GTK_MENU(menu));
    if (!raw->spec.tooltip.empty())
      app_indicator_set_title(raw->indicator, raw->spec.tooltip.c_str());
    // The indicator reports no clicks of its own: the menu is its only way in.
    // No tray host (as under Xvfb) is no failure: the indicator waits for one.
    app_indicator_set_status(raw->indicator, APP_INDICATOR_STATUS_ACTIVE);
    trays_.push_back(std::move(tray));
    return id;
  });
}

}  // namespace pelmor::shell::gtk
