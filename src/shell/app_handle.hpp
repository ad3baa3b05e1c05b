#pragma once
// What command bodies, the setup hook and the tray handlers may ask of the shell. The GTK
// backend implements it; tests use tests/support/fake_app.hpp. Every method may be called from
// any thread: the backend carries GUI work to the main thread and waits for its answer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/result.hpp"

namespace pelmor::shell {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_position(std::int32_t x, std::int32_t y) = 0;  // physical pixels
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_file_name;
  std::vector<FileFilter> filters;
};

struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

class AppHandle;

struct TrayIconSpec {
  Image icon;
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(const AppHandle&, std::string_view item_id)> on_menu;
  std::function<void(const AppHandle&, const TrayIconEvent&)> on_icon;
};

inline constexpr std::string_view kDialogAlreadyOpen =
    "Another dialog is already open: close it first";

using TrayId = std::string;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The application identifier, e.g. "com.quenterello.pelmor".
  virtual std::string identifier() const = 0;
  // The per-user data folder: not created here; "unknown path" when it cannot be found.
  virtual Result<std::filesystem::path> app_data_dir() const = 0;
  virtual Result<std::filesystem::path> resource_dir() const = 0;

  virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
  virtual const Image& default_window_icon() const = 0;

  // Sends an event to every web view, the sending page included.
  virtual Status emit(std::string_view event, std::string_view payload_json) const = 0;
  // Blocks the calling worker until the user closes the dialog; none when cancelled. A window
  // shows one modal dialog at a time: while one is open, another is refused at once with
  // kDialogAlreadyOpen, holding no thread.
  virtual Result<std::optional<std::filesystem::path>> save_dialog(
      const SaveDialogOptions& options) const = 0;
  virtual Result<TrayId> create_tray(TrayIconSpec spec) const = 0;

  // Runs the quit hooks, then ends the process with this code.
  virtual void exit(int code) const = 0;
  // Runs work on the main thread; returns at once.
  virtual void run_on_main_thread(std::function<void()> work) const = 0;
  // Runs a blocking task on the worker pool; returns at once.
  virtual void spawn(std::function<void()> task) const = 0;
};

}  // namespace pelmor::shell
