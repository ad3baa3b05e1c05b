#pragma once
// The capability grants: which shell and facility commands a page may call, from which windows
// and origins, and the scopes of the file-system and HTTP facilities.
#include <span>
#include <string_view>

#include "foundation/json_value.hpp"

namespace pelmor::config {

struct Grant {
  std::string_view command;  // "plugin:<facility>|<command>"
};

inline constexpr std::string_view kGrantedWindows[] = {"main", "record-button"};

std::span<const Grant> grants();

bool window_is_granted(std::string_view window_label);
// The one check the dispatcher makes before a shell or facility command runs; it has already
// refused every origin but the program's own.
bool is_granted(std::string_view window_label, std::string_view command);

// The per-facility settings objects: updater endpoints and key, the opener switch.
foundation::Json facility_settings();

}  // namespace pelmor::config
