#pragma once
// The compiled-in configuration the shell builds the application from; read-only once built.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_value.hpp"
#include "foundation/semver.hpp"
#include "shell/app_handle.hpp"
#include "shell/assets.hpp"

namespace pelmor::shell {

struct Identity {
  std::string product_name;
  std::string version;
  foundation::SemVer semver;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string url;  // path in the asset table
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool maximized = false;
  bool visible = true;
  bool resizable = true;
};

struct ConfiguredTray {
  std::string id;
  Image icon;
};

// Whether a page in the window with this label may run this command ("plugin:<facility>|<cmd>").
using GrantCheck = std::function<bool(std::string_view window_label, std::string_view command)>;
// Whether a window with this label may talk to the back end at all.
using WindowCheck = std::function<bool(std::string_view window_label)>;

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  ConfiguredTray tray;
  Image default_window_icon;
  std::vector<std::string> icon_files;
  std::string frontend_dist;
  AssetTable assets;
  bool global_interface = true;
  // Filled from the capability grants; a context without them refuses every page.
  GrantCheck grant_check;
  WindowCheck window_check;
  // Commands whose bodies answer on the main thread before their message returns (inline ones
  // and those with a quick answer); the bridge's world may send several of them in one message,
  // since none can hold up the others.
  std::vector<std::string> answered_at_once;
  // Per-facility settings objects (updater endpoints, shell open, ...), by facility name.
  foundation::Json facility_settings = foundation::Json::object();
};

}  // namespace pelmor::shell
