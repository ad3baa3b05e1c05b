#pragma once
// The capability grants: which shell and facility commands a page may call, from which windows
// and origins, and the scopes of the file-system and HTTP facilities.
#include <span>
#include <string_view>

#include "shell/json_value.hpp"

namespace pelmor::config {

struct Grant {
  std::string_view command;  // "plugin:<facility>|<command>"
};

inline constexpr std::string_view kGrantedWindows[] = {"main", "record-button"};
// Only pages served from the embedded assets are granted anything.
inline constexpr std::string_view kLocalOrigin = "pelmor://localhost";

std::span<const Grant> grants();

// A label matches a pattern exactly, or where the pattern has '*', any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

bool window_is_granted(std::string_view window_label);
// The one check the dispatcher makes before a shell or facility command runs.
bool is_granted(std::string_view window_label, std::string_view origin, std::string_view command);

// Both scopes are empty: nothing allowed, nothing denied, so every path and address is refused.
bool path_in_fs_scope(std::string_view path);
bool url_in_http_scope(std::string_view url);

// The per-facility settings objects: updater endpoints and key, the opener switch.
shell::Json facility_settings();

}  // namespace pelmor::config
