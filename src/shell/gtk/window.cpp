// The program's windows: their handles for the commands, building each window around its web
// view, and ending the program when the last one closes.
#include <algorithm>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/script_dialog.hpp"

namespace pelmor::shell::gtk {

// Gives null for an empty image or one with fewer bytes than width × height × 4; a 2×3 image needs
// 24. The caller owns the returned reference.
GdkPixbuf* pixbuf_of(const Image& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < std::size_t(image.width) * image.height * 4) {
    return nullptr;
  }
  // The pixbuf reads from this buffer without copying it, so the bytes live in their own heap
  // vector that the destroy callback deletes once the pixbuf's last reference goes.
  auto* copy = new std::vector<std::uint8_t>(image.rgba);
  return gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height),
      int(image.width) * 4,
      [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
}

// Runs op on the main thread and waits for it. A null window_ gives "the window is closed" and op
// is not run.
template <class F>
Status GtkWindowHandle::on_window(F op) {
  return run_on_main_sync([this, op]() -> Status {
    if (!window_) return fail("the window is closed");
    op(window_);
    return {};
  });
}

Status GtkWindowHandle::show() {
  return on_window([](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
}

Status GtkWindowHandle::set_focus() {
  return on_window([](GtkWindow* w) { gtk_window_present(w); });
}

Status GtkWindowHandle::unminimize() {
  return on_window([](GtkWindow* w) { gtk_window_deiconify(w); });
}

Status GtkWindowHandle::set_position(std::int32_t x, std::int32_t y) {
  return on_window([x, y](GtkWindow* w) {
    // The caller's x and y are divided by the scale factor, never below 1, before moving the
    // window: at scale 2, x = 301 moves to 150, since integer division truncates.
    int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    gtk_window_move(w, x / scale, y / scale);
  });
}

Result<std::optional<Monitor>> GtkWindowHandle::primary_monitor() {
  return run_on_main_sync([this]() -> Result<std::optional<Monitor>> {
    if (!window_) return fail("the window is closed");
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor) return std::optional<Monitor>{};
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    // The monitor's geometry is multiplied by its scale, the reverse of set_position: a 1920×1080
    // area at scale 2 is reported as 3840×2160. No display or no primary monitor gives an empty
    // optional, not a failure.
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return std::optional<Monitor>(Monitor{area.x * scale, area.y * scale,
                                          std::uint32_t(area.width * scale),
                                          std::uint32_t(area.height * scale)});
  });
}

std::shared_ptr<Window> GtkShell::get_window(std::string_view label) const {
  // Null when no window has this label.
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

const Image& GtkShell::default_window_icon() const {
  return context_.default_window_icon;
}

void GtkShell::make_window(const WindowConfig& config) {
  auto channel = std::make_shared<PageChannel>();
  // The channel exists before the view because make_view attaches it to the view and hands it to
  // the view's signal handlers.
  WebKitWebView* view = make_view(config, channel);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  // Size hints are set only when either minimum is positive; the other minimum then stays 0.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (GdkPixbuf* icon = pixbuf_of(context_.default_window_icon)) {
    // The window takes its own reference to the icon, so this one is dropped; an empty default
    // icon leaves the window without one.
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  auto modal = std::make_shared<ModalSlot>();
  own_script_dialogs(view, GTK_WINDOW(window), context_.identity.product_name, modal);

  auto handle =
      std::make_shared<GtkWindowHandle>(config.label, GTK_WINDOW(window), view,
                                        std::move(modal), channel);
  {
    std::lock_guard lock(windows_mutex_);
    // A window made with a label already in the map replaces the earlier handle.
    windows_[config.label] = handle;
  }
  // A page that closes itself (or a driver that ends its session) closes the window.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  // The destroy handler gets its own ViewData, freed by the closure's destroy notify when the
  // handler is disconnected.
  auto* closing = new ViewData{this, config.label, view, channel};
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
        auto* data = static_cast<ViewData*>(d);
        data->shell->window_destroyed(data->label);
      }),
      closing, [](gpointer d, GClosure*) { delete static_cast<ViewData*>(d); }, GConnectFlags(0));

  // The page itself is served at the root, so the front end's router starts from "/".
  std::string url =
      std::string(kAppOrigin) + "/" + (config.url == "index.html" ? std::string() : config.url);
  // "index.html" loads the origin's root: kAppOrigin + "/"; any other url, such as "about",
  // becomes kAppOrigin + "/about".
  webkit_web_view_load_uri(view, url.c_str());
  // A window that is not visible is built and loading, but not shown until show() is called.
  if (config.visible) gtk_widget_show_all(window);
}

void GtkShell::window_destroyed(const std::string& label) {
  bool none_left;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it != windows_.end()) {
      // forget() is called while the lock is held, before the handle leaves the map.
      it->second->forget();
      windows_.erase(it);
    }
    // Read under the same lock as the erase, so two windows closing together cannot both see a
    // window left; end_process runs after the lock is released. An unknown label removes nothing,
    // but still ends the process if the map is empty.
    none_left = windows_.empty();
  }
  // The program ends when its last window closes.
  if (none_left) end_process(0);
}

}  // namespace pelmor::shell::gtk
