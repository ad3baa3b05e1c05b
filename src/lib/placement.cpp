/*
 * Computes the record button's screen position from a monitor's geometry and converts it to int32
 * by saturating truncation, then places and shows the window.
 */
#include "lib/placement.hpp"

#include <cmath>
#include <limits>

namespace pelmor {

std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= double(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= double(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(value));
}

Position record_button_position(const shell::Monitor& monitor) {
  // The order of the additions is fixed so rounding matches on every platform.
  double x = ((double(monitor.width) + (-100.0)) * 0.5) + double(monitor.x);
  double y = ((double(monitor.height) + double(monitor.y)) + (-100.0)) + (-40.0);
  return {saturating_i32(x), saturating_i32(y)};
}

Status place_and_show_record_button(shell::Window& window) {
  PELMOR_TRY(monitor, window.primary_monitor());
  // With no known monitor the position is left as it is, but the window is still shown.
  if (*monitor) {
    Position at = record_button_position(**monitor);
    PELMOR_CHECK(window.set_position(at.x, at.y));
  }
  return window.show();
}

}  // namespace pelmor
