#pragma once
// Where the floating record button goes on a monitor: centred horizontally, 40 pixels above
// the bottom edge for a 100 by 100 window.
#include <cstdint>

#include "shell/app_handle.hpp"

namespace pelmor {

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Position&) const = default;
};

Position record_button_position(const shell::Monitor& monitor);

// Truncation toward zero, clamped to the i32 range; NaN gives 0.
std::int32_t saturating_i32(double value);

// Asks for the primary monitor, places the window when one is known, then shows it.
Status place_and_show_record_button(shell::Window& window);

}  // namespace pelmor
