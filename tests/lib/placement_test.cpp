/*
 * Checks where record_button_position places the record button on a monitor and how it saturates
 * to int32. Also checks that place_and_show_record_button asks for the primary monitor, moves the
 * window only when one is reported, shows it, and stops at the first failing step. The expected
 * positions fit x = monitor x + width/2 - 50 and y = monitor y + height - 140, e.g. 0 + 960 - 50 =
 * 910 and 0 + 1080 - 140 = 940.
 */
#include "lib/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fake_app.hpp"

namespace pelmor {
namespace {

TEST(RecordButtonPosition, MonitorCases) {
  struct Case {
    shell::Monitor monitor;
    Position expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {910, 940}},
      {{-901, 0, 901, 600}, {-500, 460}},  // -500.5 truncates toward zero
      {{0, 0, 99, 600}, {0, 460}},         // -0.5 becomes 0
      {{1920, 0, 2560, 1440}, {3150, 1300}},
      {{0, -1080, 1920, 1080}, {910, -140}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_button_position(c.monitor), c.expected)
        << c.monitor.x << "," << c.monitor.width;
  }
}

// Here x would be int32 max + 2e9 - 50 and y 4e9 - 140, both past int32, so both clamp to max;
// saturating_i32 maps NaN to 0 and truncates toward zero, so -2.9 gives -2.
TEST(RecordButtonPosition, HugeValuesClampToI32) {
  auto far = record_button_position(
      {std::numeric_limits<std::int32_t>::max(), 0, 4000000000u, 4000000000u});
  EXPECT_EQ(far.x, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(far.y, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_i32(std::nan("")), 0);
  EXPECT_EQ(saturating_i32(-1e20), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_i32(-2.9), -2);
}

TEST(PlaceAndShow, MovesOnlyWhenAMonitorIsKnownAndStopsAtTheFirstFailure) {
  testing::FakeWindow placed("record-button");
  placed.monitor = shell::Monitor{0, 0, 1920, 1080};
  EXPECT_TRUE(place_and_show_record_button(placed));
  EXPECT_EQ(placed.calls,
            (std::vector<std::string>{"primary_monitor", "set_position 910 940", "show"}));

  // No monitor set: the step list skips set_position, and the call still shows the window and
  // succeeds.
  testing::FakeWindow unplaced("record-button");
  EXPECT_TRUE(place_and_show_record_button(unplaced));
  EXPECT_EQ(unplaced.calls, (std::vector<std::string>{"primary_monitor", "show"}));

  for (std::string step : {"primary_monitor", "set_position", "show"}) {
    testing::FakeWindow failing("record-button");
    failing.monitor = shell::Monitor{0, 0, 800, 600};
    failing.fail_on = step;
    // Only a failing primary_monitor changes the error text, to "monitor failed"; other steps
    // report "<step> failed".
    auto done = place_and_show_record_button(failing);
    ASSERT_FALSE(done) << step;
    EXPECT_EQ(done.error(), step == "primary_monitor" ? "monitor failed" : step + " failed");
    // The last recorded call is the failing step, so nothing after it ran.
    EXPECT_EQ(failing.calls.back().substr(0, step.size()), step);
  }
}

}  // namespace
}  // namespace pelmor
