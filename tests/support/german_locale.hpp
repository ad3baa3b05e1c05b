#pragma once
// Switches the process to a German locale for one test, as GTK does for a German user, and
// back afterwards. scripts/setup generates the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace pelmor::testing {

class GermanLocale {
 public:
  GermanLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~GermanLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace pelmor::testing

// Fails the test when the locale is missing, since the test would then prove nothing.
#define PELMOR_UNDER_GERMAN_LOCALE(guard) \
  ::pelmor::testing::GermanLocale guard;  \
  ASSERT_TRUE(guard.active()) << "de_DE.UTF-8 is not installed (scripts/setup generates it)"
