#pragma once
// The shell's facilities that need no device of their own, and the assembly of all twelve in
// the order the builder adds them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_value.hpp"
#include "shell/plugin.hpp"

namespace pelmor::shell::plugins {

// Puts text on the system clipboard; the program hands in the backend's own
// (shell::write_system_clipboard), tests a fake.
using ClipboardWriter = std::function<Status(const std::string& text)>;

std::unique_ptr<Plugin> make_fs();
std::unique_ptr<Plugin> make_dialog();
std::unique_ptr<Plugin> make_notification();
std::unique_ptr<Plugin> make_clipboard(ClipboardWriter writer);
std::unique_ptr<Plugin> make_process();
std::unique_ptr<Plugin> make_os();
std::unique_ptr<Plugin> make_http();
std::unique_ptr<Plugin> make_store();
std::unique_ptr<Plugin> make_global_shortcut();

struct OsInfo {
  std::string platform;  // "linux"
  std::string arch;      // "x86_64"
  std::string family;    // "unix"
  std::string os_type;   // "linux"
  std::string version;   // the kernel release
  std::string exe_extension;
  std::optional<std::string> locale;  // BCP 47, e.g. "en-US"
};
OsInfo current_os();
// The page's copy of the OS data, set at document start so it reads synchronously.
std::string os_init_script(const OsInfo& info);

// Starts the running program anew with its own arguments; returns only on failure.
Status restart_self();

struct FacilityOptions {
  ClipboardWriter clipboard;
  foundation::Json settings = foundation::Json::object();  // the configuration's facility settings
  std::string current_version;
};

// The twelve facilities in their order: shell, fs, dialog, notification, clipboard, process,
// os, http, store, global-shortcut, recorder, updater.
std::vector<std::unique_ptr<Plugin>> make_facilities(FacilityOptions options);

}  // namespace pelmor::shell::plugins
