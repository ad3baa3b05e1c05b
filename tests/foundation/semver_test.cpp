/*
 * Checks that parse_semver splits a version into major, minor, patch, pre-release and build parts
 * and refuses malformed forms, and that compare_semver orders two parsed versions by precedence.
 */
#include "foundation/semver.hpp"

#include <gtest/gtest.h>

namespace pelmor::foundation {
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
  // The refusals cover too few or too many parts, a leading zero, an empty or non-numeric part, a
  // leading sign, and an empty pre-release or build after its separator.
  for (std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1..3", "1.2.x", "1.2.3-", "-1.2.3", "1.2.3+"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(SemVer, OrdersReleasesAndPreReleasesByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.2.3", "1.2.3", 0},         {"1.10.0", "1.9.9", 1},
      {"1.2.0-rc.1", "1.2.0", -1},   {"1.2.0-beta.2", "1.2.0-beta.10", -1},
      {"1.2.0-alpha", "1.2.0-1", 1}, {"1.2.0-alpha", "1.2.0-alpha.1", -1},
      {"1.2.3+abc", "1.2.3+def", 0},
  };
  // The cases hold that numeric identifiers compare as numbers (beta.2 before beta.10), a
  // pre-release precedes its release, and build metadata does not count.
  for (const auto& c : cases) {
    auto a = parse_semver(c.a);
    auto b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_semver(*a, *b), c.order) << c.a << " vs " << c.b;
    // Swapping the operands must negate the result, so each case also checks that the order is
    // antisymmetric.
    EXPECT_EQ(compare_semver(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace pelmor::foundation
