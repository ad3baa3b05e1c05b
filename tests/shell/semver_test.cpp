/*
 * Checks that parse_semver reads major, minor, patch and the optional pre-release and build parts.
 */
#include "shell/semver.hpp"

#include <gtest/gtest.h>

namespace pelmor::shell {
namespace {

TEST(SemVer, ParsesTheConfiguredVersionAndRefusesMalformedOnes) {
  auto v = parse_semver("1.1.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 1u);
  EXPECT_EQ(v->patch, 5u);
  auto pre = parse_semver("2.0.10-beta.1+abc");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->patch, 10u);
  EXPECT_EQ(pre->pre, "beta.1");
  EXPECT_EQ(pre->build, "abc");
  for (std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1..3", "1.2.x", "1.2.3-", "-1.2.3", "1.2.3+"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

}  // namespace
}  // namespace pelmor::shell
