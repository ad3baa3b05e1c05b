/*
 * Implements the updater plugin and the helpers its header declares. "check" fetches the manifest
 * from each endpoint in turn until one answers, compares its version with the running one and
 * keeps a higher one as the pending update under a mutex. "download_and_install" accepts only that
 * pending version: it downloads the package with progress events, verifies its minisign signature
 * and the signed version, then replaces the program file. Both commands take turns on a serial
 * queue with a thread of its own. Loopback-only test hooks read a CA file and shorter time limits
 * from environment variables.
 */
#include "shell/plugins/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "foundation/atomic_file.hpp"
#include "foundation/os_error.hpp"
#include "foundation/semver.hpp"
#include "shell/paths.hpp"
#include "shell/plugins/facility.hpp"
#include "shell/plugins/https_get.hpp"
#include "shell/plugins/minisign.hpp"
#include "shell/serial_queue.hpp"

namespace pelmor::shell::plugins {

using foundation::AtomicFile;
using foundation::check_json_depth;
using foundation::compare_semver;
using foundation::Json;
using foundation::parse_semver;
using foundation::read_text;
using foundation::SemVer;

namespace {

// Manifests may write a leading "v" and build metadata, which ordering ignores.
Result<SemVer> parse_version(std::string_view text) {
  // The text as given is kept for the error message, since the prefix and build metadata are cut
  // from the view before parsing: "v1.2.3+abc" is parsed as "1.2.3".
  std::string original(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  auto parsed = parse_semver(text.substr(0, text.find('+')));
  if (!parsed) return fail("invalid version: " + original);
  std::string_view pre = parsed->pre;
  // Empty identifiers in the pre-release part are refused: "1.0.0-rc..1", "1.0.0-.rc" and
  // "1.0.0-rc." all fail.
  if (pre.starts_with('.') || pre.ends_with('.') || pre.find("..") != std::string_view::npos)
    return fail("invalid version: " + original);
  return parsed;
}

bool loopback_host(std::string_view endpoint) {
  auto url = parse_https_url(endpoint);
  // Only these two exact host names count; an endpoint that does not parse as an HTTPS URL is not
  // loopback.
  return url && (url->host == "127.0.0.1" || url->host == "localhost");
}

bool all_loopback(const std::vector<std::string>& endpoints) {
  // An empty list is not loopback, so with no endpoints the test variables are never honoured.
  return !endpoints.empty() && std::all_of(endpoints.begin(), endpoints.end(), loopback_host);
}

std::filesystem::path running_program() {
  auto exe = program_path();
  // An empty path when the program's own path is unknown; download_and_install refuses that path.
  return exe ? *exe : std::filesystem::path{};
}

class Updater : public Plugin {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
  std::string_view name() const override { return "updater"; }
  void invoke(const AppHandle& app, Invocation call) override {
    // Any other command is answered at once on the caller's thread, without taking a turn.
    if (call.command != "check" && call.command != "download_and_install") {
      answer(call, [&]() -> Reply { return fail(not_supported(name(), call.command)); });
      return;
    }
    // Both wait on the network, a download for up to half an hour: they take turns on a thread
    // of their own, which keeps the pool for the other commands.
    turns_.post(app, [this, &app, call = std::move(call)]() mutable {
      // Off the pool's task, so guarded here as the dispatcher guards a plugin's call.
      Responder respond = call.respond;
      guard_call("plugin:updater|" + call.command, respond, [&] {
        answer(call, [&]() -> Reply {
          // The command was checked before posting, so anything other than "check" here is an
          // install.
          return call.command == "check" ? check() : download_and_install(app, call);
        });
      });
    });
  }

 private:
  Reply check() {
    HttpsOptions options;
    options.ca_file = test_ca_file(config_.endpoints);
    options.timeouts = config_.manifest_limits;
    options.max_bytes = 1024 * 1024;
    // Returned only if no endpoint answered: this text when there are no endpoints, otherwise the
    // last fetch's error.
    std::string last_error = "no update endpoint is configured";
    for (const auto& endpoint : config_.endpoints) {
      auto text = https_get(endpoint, options);
      if (!text) {
        last_error = text.error();
        continue;
      }
      // Only a failed fetch moves on to the next endpoint; once one answers, an invalid manifest
      // or version ends the check with that error.
      PELMOR_TRY(manifest, parse_manifest(*text));
      PELMOR_TRY(order, compare_versions(manifest->version, config_.current_version));
      // pending_ is written under the lock because download_and_install reads it.
      std::lock_guard lock(mutex_);
      // Equal or lower: up to date; a lower version is never offered.
      if (*order <= 0) {
        pending_.reset();
        return reply_null();
      }
      // Remembered for download_and_install, which installs only this manifest's version; a later
      // check that finds nothing newer clears it.
      pending_ = *manifest;
      Json reply = {{"version", manifest->version}, {"currentVersion", config_.current_version}};
      if (!manifest->pub_date.empty()) reply["date"] = manifest->pub_date;
      if (!manifest->notes.empty()) reply["body"] = manifest->notes;
      return reply.dump();
    }
    return fail(last_error);
  }

  Reply download_and_install(const AppHandle& app, const Invocation& call) {
    PELMOR_TRY(version, required_arg(call, "version", &read_text));
    PELMOR_TRY(channel, required_arg(call, "channel", &read_text));
    // The page chooses only the tail of the event name, never another event.
    if (!channel->starts_with("updater://progress/")) return fail("invalid progress channel");
    std::optional<Manifest> update;
    {
      std::lock_guard lock(mutex_);
      // A copy, so the long download below runs without holding the lock.
      update = pending_;
    }
    // The page's version must equal the manifest's text exactly: "v1.2.0" does not match "1.2.0",
    // although the two compare as equal.
    if (!update || update->version != *version)
      return fail("no update to install: check for one first");
    PELMOR_TRY(key, parse_minisign_key(config_.pubkey));

    // Emit failures are dropped, so a failed progress event does not stop the install.
    auto send = [&](const Json& payload) { (void)app.emit(*channel, payload.dump()); };
    HttpsOptions options;
    options.ca_file = test_ca_file(config_.endpoints);
    options.timeouts = config_.download_limits;
    options.on_start = [&](std::optional<std::uint64_t> length) {
      Json data = Json::object();
      // contentLength is left out when the length is unknown.
      if (length) data["contentLength"] = *length;
      send({{"event", "Started"}, {"data", data}});
    };
    options.on_chunk = [&](std::size_t n) {
      send({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
    };
    auto bytes = https_get(update->url, options);
    if (!bytes) return fail("download failed: " + bytes.error());
    // Finished means the bytes arrived; the signature checks below can still turn the reply into
    // an error.
    send({{"event", "Finished"}});
    // Nothing touches the disk unless the whole package verifies.
    PELMOR_TRY(trusted_comment, minisign_verify(*key, update->signature, *bytes));
    // The signature covers the bytes, not the manifest, so its trusted comment must also name the
    // manifest's version.
    PELMOR_CHECK(check_signed_version(*trusted_comment, update->version));
    auto target = config_.target.empty() ? running_program() : config_.target;
    if (target.empty()) return fail("cannot find the program file");
    // Written beside the target and renamed over it, so the program file holds either the old
    // bytes or all of the new ones.
    PELMOR_CHECK(replace_file_atomically(target, *bytes));
    std::lock_guard lock(mutex_);
    // Cleared once installed, so installing again needs a new check.
    pending_.reset();
    return reply_null();
  }

  UpdaterConfig config_;
  std::mutex mutex_;
  std::optional<Manifest> pending_;
  // Last, so that it is destroyed first: its last turn still reads the members above.
  SerialQueue turns_{Turns::on_own_thread};
};

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  // The nesting depth is checked before the full parse.
  if (auto shallow = check_json_depth(text); !shallow)
    return fail("invalid update manifest: " + shallow.error());
  // Parsed without exceptions: invalid JSON comes back as a discarded value.
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fail("invalid update manifest");
  auto text_of = [&](const Json& obj, const char* key) -> std::string {
    auto it = obj.find(key);
    // A missing key or a value of another type reads as empty, so a numeric version counts as no
    // version.
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Manifest m;
  m.version = text_of(json, "version");
  m.notes = text_of(json, "notes");
  m.pub_date = text_of(json, "pub_date");
  if (m.version.empty()) return fail("invalid update manifest: no version");
  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object())
    return fail("invalid update manifest: no platforms");
  auto entry = platforms->find(std::string(kUpdatePlatform));
  if (entry == platforms->end() || !entry->is_object())
    return fail("the update manifest has no package for " + std::string(kUpdatePlatform));
  m.url = text_of(*entry, "url");
  // The Base64 must decode to a non-empty signature.
  auto signature = base64_decode(text_of(*entry, "signature"));
  if (m.url.empty() || !signature || signature->empty())
    return fail("invalid update manifest: no url or signature");
  m.signature = std::move(*signature);
  // The package URL must also parse as an HTTPS URL, or the manifest is refused.
  PELMOR_CHECK(parse_https_url(m.url));
  return m;
}

Result<int> compare_versions(std::string_view a, std::string_view b) {
  PELMOR_TRY(va, parse_version(a));
  PELMOR_TRY(vb, parse_version(b));
  // Example: "v1.2.0" against "1.2.0+7" gives 0, because the prefix and the build metadata are
  // dropped.
  return compare_semver(*va, *vb);
}

Status check_signed_version(std::string_view trusted_comment, std::string_view version) {
  std::optional<std::string_view> signed_version;
  // Fields are cut at each single blank or tab. A run of blanks yields empty fields, which are
  // skipped because they lack the prefix.
  while (!trusted_comment.empty()) {
    auto end = trusted_comment.find_first_of(" \t");
    auto field = trusted_comment.substr(0, end);
    trusted_comment.remove_prefix(end == std::string_view::npos ? trusted_comment.size() : end + 1);
    if (!field.starts_with("version:")) continue;
    // A second version field is refused even if it repeats the first.
    if (signed_version) return fail("the signature names more than one version");
    signed_version = field.substr(std::string_view("version:").size());
  }
  if (!signed_version) return fail("the signature does not name the update's version");
  // Compared as versions, so "version:v1.2.0" matches "1.2.0". A signed version that does not
  // parse fails like a mismatch.
  auto order = compare_versions(*signed_version, version);
  if (!order || *order != 0)
    return fail("the signature is for version " + std::string(*signed_version) + ", not " +
                std::string(version));
  return {};
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  auto file = AtomicFile::create(target, ".update-");
  if (!file) return fail("cannot write beside " + target.string() + ": " + file.error());
  auto installed = file->write(bytes);
  // Committed only after a complete write; mode 0755 keeps the program executable.
  if (installed) installed = file->commit(0755);
  if (!installed) return fail("installing the update failed: " + installed.error());
  return {};
}

std::string test_ca_file(const std::vector<std::string>& endpoints) {
  const char* ca = std::getenv("PELMOR_UPDATER_TEST_CA");
  if (!ca || !*ca || !all_loopback(endpoints)) return {};
  return ca;
}

void apply_test_time_limits(UpdaterConfig& config) {
  const char* text = std::getenv("PELMOR_UPDATER_TEST_TIMEOUTS");
  if (!text || !*text || !all_loopback(config.endpoints)) return;
  std::string_view rest = text;
  // Filled in the order connect, idle, deadline, and assigned to the config only once all three
  // parse.
  std::chrono::milliseconds limits[3];
  for (auto& limit : limits) {
    auto comma = rest.find(',');
    auto field = rest.substr(0, comma);
    unsigned ms = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ms);
    // Any bad field leaves the config untouched: "100,200" fails on the empty third field, and "0"
    // or "5ms" are refused.
    if (ec != std::errc() || end != field.data() + field.size() || ms == 0) return;
    limit = std::chrono::milliseconds(ms);
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  }
  // Manifest and download calls get the same limits.
  config.manifest_limits = config.download_limits = {limits[0], limits[1], limits[2]};
}

std::unique_ptr<Plugin> make_updater(UpdaterConfig config) {
  return std::make_unique<Updater>(std::move(config));
}

}  // namespace pelmor::shell::plugins
