#pragma once
// The updater: a manifest over HTTPS, a version that must be higher than this one, a download
// whose minisign signature is verified against the compiled-in key before anything is written,
// and an atomic replacement of the program file.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.hpp"
#include "shell/plugins/https_get.hpp"

namespace pelmor::shell::plugins {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public-key file
  std::string current_version;
  std::filesystem::path target;  // the file to replace; empty means the running program
  // The manifest is small; a package of many megabytes may come slowly, but not for ever.
  HttpsTimeouts manifest_limits{};
  HttpsTimeouts download_limits{std::chrono::seconds(10), std::chrono::seconds(30),
                                std::chrono::minutes(30)};
};

struct Manifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // the minisign signature file's text
};

// {"version", "notes"?, "pub_date"?, "platforms": {"linux-x86_64": {"url", "signature"}}};
// the signature is given as Base64 of the signature file.
Result<Manifest> parse_manifest(std::string_view text);

// Semantic versions, a leading "v" allowed: negative, zero or positive as a is lower, equal or
// higher than b.
Result<int> compare_versions(std::string_view a, std::string_view b);

// Writes a temporary file beside the target, makes it executable and renames it over the target.
// The manifest's version is not signed, so an old signed build could be served under a newer
// version; the signature's trusted comment must name the version as a field "version:X"
// (fields are separated by blanks or tabs, as in "timestamp:1700000000\tversion:1.2.0").
Status check_signed_version(std::string_view trusted_comment, std::string_view version);

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The CA file that the test server's certificate chains to, from PELMOR_UPDATER_TEST_CA; only
// honoured when every endpoint is on the loopback interface, so it cannot change a normal build.
std::string test_ca_file(const std::vector<std::string>& endpoints);

// Shorter limits for the end-to-end tests, from PELMOR_UPDATER_TEST_TIMEOUTS ("connect,idle,
// deadline" in milliseconds), under the same loopback condition; both kinds of call take them.
void apply_test_time_limits(UpdaterConfig& config);

std::unique_ptr<Plugin> make_updater(UpdaterConfig config);

}  // namespace pelmor::shell::plugins
