/*
 * Parses a semantic version string into its three numbers, its pre-release part and its build
 * part. Build metadata is split off at the first "+" before the pre-release part is split at the
 * first "-". So "1.0.0-rc-1+a-b" gives pre "rc-1" and build "a-b".
 */
#include "shell/semver.hpp"

#include <charconv>

namespace pelmor::shell {

namespace {

Result<std::uint64_t> numeric_part(std::string_view part, std::string_view what) {
  if (part.empty()) return fail("empty " + std::string(what) + " version number");
  // A lone "0" is allowed; "01" is refused.
  if (part.size() > 1 && part[0] == '0')
    return fail("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Refuses non-digits such as "1a" and values beyond 64 bits.
  if (ec != std::errc() || end != part.data() + part.size()) {
    return fail("invalid " + std::string(what) + " version number");
  }
  return value;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    text = text.substr(0, plus);
    if (v.build.empty()) return fail("empty build metadata");
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (v.pre.empty()) return fail("empty pre-release identifier");
  }
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos) {
    return fail("expected MAJOR.MINOR.PATCH");
  }
  PELMOR_TRY(major, numeric_part(text.substr(0, first), "major"));
  PELMOR_TRY(minor, numeric_part(text.substr(first + 1, second - first - 1), "minor"));
  PELMOR_TRY(patch, numeric_part(text.substr(second + 1), "patch"));
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace pelmor::shell
