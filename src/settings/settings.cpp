#include "settings/settings.hpp"

#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>

#include "foundation/json_record.hpp"
#include "foundation/os_error.hpp"
#include "foundation/text_file.hpp"
#include "settings/change_notice.hpp"

namespace pelmor::settings {

using foundation::Json;
using foundation::ReadOrder;

// Found by the record writers and readers; the order is the files' and the page's key order.
// Settings refusals walk the declared fields, not the given keys.

static constexpr auto record_fields(std::type_identity<Settings>) {
  using R = Settings;
  return foundation::describe<R>(
      "struct Settings", ReadOrder::declared, foundation::field("accentColor", &R::accent_color),
      foundation::field("allowAnalytics", &R::allow_analytics),
      foundation::field("allowSounds", &R::allow_sounds),
      foundation::field("allowAutoUpdate", &R::allow_auto_update),
      foundation::field("allowNotifications", &R::allow_notifications),
      foundation::field("notificationType", &R::notification_type),
      foundation::field("showDockIcon", &R::show_dock_icon),
      foundation::field("showTrayIcon", &R::show_tray_icon),
      foundation::field("startMinimized", &R::start_minimized),
      foundation::field("quitOnWindowClose", &R::quit_on_window_close),
      foundation::field("theme", &R::theme),
      foundation::field("liveTranscriptionEnabled", &R::live_transcription_enabled));
}

static constexpr auto record_fields(std::type_identity<Keybinds>) {
  using R = Keybinds;
  return foundation::describe<R>(
      "struct Keybinds", ReadOrder::declared, foundation::field("quit", &R::quit),
      foundation::field("reset", &R::reset), foundation::field("micRecord", &R::mic_record));
}

namespace {

// In the data folder; the quick answers look the files up there without making the folder.
constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kKeybindsFile = "keybinds.json";

// Checks well-formedness and refuses a record key given twice at the top level, which the
// document model would silently collapse to its last value.
template <class R>
class DuplicateKeyCheck : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t value, const string_t&) override { return std::isfinite(value); }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return ++depth_, true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return ++depth_, true; }
  bool end_array() override { return --depth_, true; }
  bool key(string_t& key) override {
    if (depth_ != 1) return true;
    for (const char* field : foundation::field_keys(foundation::description_of<R>())) {
      if (key == field) return seen_.insert(key).second;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int depth_ = 0;
  std::set<std::string> seen_;
};

template <class R>
Result<R> parse_record(std::string_view text) {
  // The JSON library would skip a byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  PELMOR_CHECK(foundation::check_json_depth(text));
  DuplicateKeyCheck<R> check;
  if (!Json::sax_parse(text, &check)) return fail("malformed JSON");
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("malformed JSON");
  return foundation::read_record<R>(value);
}

Result<std::filesystem::path> file_in_data_dir(const shell::AppHandle& app, const char* name) {
  PELMOR_TRY(dir, app.app_data_dir());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(foundation::os_error_text(ec));
  return *dir / name;
}

template <class R>
Result<R> load(const std::filesystem::path& path, R defaults) {
  PELMOR_TRY(text, foundation::read_text_file(path));
  if (!*text) return defaults;
  auto record = parse_record<R>(**text);
  if (!record) return defaults;
  return std::move(*record);
}

// The last reply read from one file, kept while no change notice says that the file may have
// changed since it was read, so that a call answers from memory, on the main thread, without
// reading and parsing the file again. Notices rather than the file's times and size: those come
// from a clock that may tick once in several milliseconds (or seconds, on some file systems), so
// a same-size edit made just after a read could leave them as they were.
struct KeptReply {
  std::mutex lock;
  ChangeNotice notice;
  std::optional<std::uint64_t> kept_at;  // the notices counted when the reply was kept
  std::string folder;                    // of the file the reply was read from
  std::string reply;

  // Starts watching before the read, so that a change during it is noticed.
  std::optional<std::uint64_t> before_read(const std::filesystem::path& file) {
    std::lock_guard guard(lock);
    kept_at.reset();
    return notice.watch(file);
  }
  void keep(const std::filesystem::path& file, std::optional<std::uint64_t> before,
            std::string text) {
    std::lock_guard guard(lock);
    auto after = notice.look();
    if (!before || after != before) return;
    kept_at = after;
    folder = file.parent_path().native();
    reply = std::move(text);
  }
  void forget() {
    std::lock_guard guard(lock);
    kept_at.reset();
  }
  // The folder is compared as text: this runs for every call, and the name is the reply's own.
  std::optional<shell::Reply> find(const shell::AppHandle& app) {
    auto dir = app.app_data_dir();
    if (!dir) return std::nullopt;
    std::lock_guard guard(lock);
    if (!kept_at || dir->native() != folder || notice.look() != kept_at) return std::nullopt;
    return shell::Reply(reply);
  }
};

KeptReply& kept_settings() {
  static KeptReply kept;
  return kept;
}
KeptReply& kept_keybinds() {
  static KeptReply kept;
  return kept;
}

// The file work of the four commands is serialised so that two overlapping set_keybind calls
// (each a read, a change and a write) cannot lose one another's change.
std::mutex& files_lock() {
  static std::mutex lock;
  return lock;
}

using shell::AppHandle;
using shell::Invocation;
using shell::Reply;

// Reads the file and keeps the reply when the file stood still while it was read.
template <class R>
Reply read_and_keep(KeptReply& kept, const Result<std::filesystem::path>& found, R defaults,
                    std::string (*to_json)(const R&)) {
  std::lock_guard guard(files_lock());
  PELMOR_TRY(path, found);
  auto before = kept.before_read(*path);
  PELMOR_TRY(record, load(*path, std::move(defaults)));
  std::string reply = to_json(*record);
  kept.keep(*path, before, reply);
  return reply;
}

Reply get_settings(const AppHandle& app, const Invocation&) {
  return read_and_keep(kept_settings(), settings_path(app), default_settings(), &settings_to_json);
}

Reply set_settings(const AppHandle& app, const Invocation& call) {
  PELMOR_TRY(settings, shell::required_arg(call, "settings", &foundation::read_record<Settings>));
  std::lock_guard guard(files_lock());
  PELMOR_TRY(path, settings_path(app));
  kept_settings().forget();
  PELMOR_CHECK(foundation::write_text_file_atomically(*path, settings_to_pretty_json(*settings)));
  return shell::reply_null();
}

Reply get_keybinds(const AppHandle& app, const Invocation&) {
  return read_and_keep(kept_keybinds(), keybinds_path(app), default_keybinds(), &keybinds_to_json);
}

Reply set_keybind(const AppHandle& app, const Invocation& call) {
  PELMOR_TRY(name, shell::required_arg(call, "name", &foundation::read_text));
  PELMOR_TRY(accelerator, shell::required_arg(call, "accelerator", &foundation::read_text));
  std::lock_guard guard(files_lock());
  PELMOR_TRY(path, keybinds_path(app));
  PELMOR_TRY(keybinds, load(*path, default_keybinds()));
  kept_keybinds().forget();
  if (*name == "quit") {
    keybinds->quit = std::move(*accelerator);
  } else if (*name == "reset") {
    keybinds->reset = std::move(*accelerator);
  } else if (*name == "micRecord") {
    keybinds->mic_record = std::move(*accelerator);
  } else {
    return fail("Unknown keybind: " + *name);
  }
  PELMOR_CHECK(foundation::write_text_file_atomically(*path, keybinds_to_pretty_json(*keybinds)));
  return shell::reply_null();
}

}  // namespace

Settings default_settings() {
  return Settings{"#6366f1", true, true,  true,  true,     "system",
                  true,      true, false, false, "system", false};
}

Keybinds default_keybinds() {
  return Keybinds{"CmdOrCtrl+Q", "CmdOrCtrl+R", "Alt+M"};
}

Result<std::filesystem::path> settings_path(const shell::AppHandle& app) {
  return file_in_data_dir(app, kSettingsFile);
}

Result<std::filesystem::path> keybinds_path(const shell::AppHandle& app) {
  return file_in_data_dir(app, kKeybindsFile);
}

Result<Settings> parse_settings_json(std::string_view text) {
  return parse_record<Settings>(text);
}
Result<Keybinds> parse_keybinds_json(std::string_view text) {
  return parse_record<Keybinds>(text);
}

std::string settings_to_pretty_json(const Settings& settings) {
  return foundation::record_json(settings, foundation::ObjectWriter::Layout::pretty);
}
std::string keybinds_to_pretty_json(const Keybinds& keybinds) {
  return foundation::record_json(keybinds, foundation::ObjectWriter::Layout::pretty);
}
std::string settings_to_json(const Settings& settings) {
  return foundation::record_json(settings);
}
std::string keybinds_to_json(const Keybinds& keybinds) {
  return foundation::record_json(keybinds);
}

Result<Settings> load_settings(const shell::AppHandle& app) {
  PELMOR_TRY(path, settings_path(app));
  return load(*path, default_settings());
}

Result<Keybinds> load_keybinds(const shell::AppHandle& app) {
  PELMOR_TRY(path, keybinds_path(app));
  return load(*path, default_keybinds());
}

void register_settings_commands(shell::CommandTable& table) {
  // While the file is as it was last read, the kept reply answers without a trip to the pool.
  table.add_with_quick_answer(
      "get_settings",
      [](const AppHandle& app, const Invocation&) { return kept_settings().find(app); },
      &get_settings);
  table.add("set_settings", &set_settings);
  table.add_with_quick_answer(
      "get_keybinds",
      [](const AppHandle& app, const Invocation&) { return kept_keybinds().find(app); },
      &get_keybinds);
  table.add("set_keybind", &set_keybind);
}

}  // namespace pelmor::settings
