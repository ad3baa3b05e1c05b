#pragma once
// Semantic version numbers, as the program's own version and as update manifests give them.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::foundation {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
};

// "MAJOR.MINOR.PATCH[-pre][+build]" with no leading zeros, or the reason it is not one.
Result<SemVer> parse_semver(std::string_view text);

// The order of precedence: -1, 0 or 1 as a is lower than, equal to or higher than b. Build
// metadata does not count; a release is higher than any of its pre-releases, whose
// dot-separated identifiers compare numerically when both are numbers, numbers below names.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace pelmor::foundation
