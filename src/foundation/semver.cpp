/*
 * Parses semantic version text into three numbers plus pre-release and build strings, and orders
 * two parsed versions. Parsing cuts the build first, then the pre-release, then splits the core at
 * exactly two dots. Comparison checks the numbers, then compares the pre-releases identifier by
 * identifier.
 */
#include "foundation/semver.hpp"

#include <charconv>
#include <vector>

namespace pelmor::foundation {

namespace {

// Empty parts and leading zeros are refused before conversion, so "01" fails while "0" passes.
// from_chars must consume the whole part, so "1a" or a sign fails. A value beyond u64 also fails.
Result<std::uint64_t> numeric_part(std::string_view part, std::string_view what) {
  if (part.empty()) return fail("empty " + std::string(what) + " version number");
  if (part.size() > 1 && part[0] == '0')
    return fail("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) {
    return fail("invalid " + std::string(what) + " version number");
  }
  return value;
}

// Splits at every dot and keeps empty identifiers, so "a..b" gives a, "" and b. An empty string
// gives no identifiers.
std::vector<std::string_view> identifiers(std::string_view pre) {
  std::vector<std::string_view> ids;
  if (pre.empty()) return ids;
  while (true) {
    auto dot = pre.find('.');
    ids.push_back(pre.substr(0, dot));
    if (dot == std::string_view::npos) return ids;
    pre.remove_prefix(dot + 1);
  }
}

bool numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

int compare_pre(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // A release is higher than any of its pre-releases.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    bool na = numeric(a[i]), nb = numeric(b[i]);
    if (na && nb) {
      // Numeric identifiers are all digits, so a shorter one is smaller and equal lengths compare
      // as text: 9 < 10 and 12 < 13.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
      return a[i] < b[i] ? -1 : 1;
    }
    if (na != nb) return na ? -1 : 1;
    return a[i] < b[i] ? -1 : 1;
  }
  // When every shared identifier matches, the longer list is higher: alpha.1 is above alpha.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build is cut first, so a '-' inside build metadata, as in 1.0.0+a-b, does not start a
  // pre-release.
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

int compare_semver(const SemVer& a, const SemVer& b) {
  const std::uint64_t pa[] = {a.major, a.minor, a.patch};
  const std::uint64_t pb[] = {b.major, b.minor, b.patch};
  for (int i = 0; i < 3; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return compare_pre(identifiers(a.pre), identifiers(b.pre));
}

}  // namespace pelmor::foundation
