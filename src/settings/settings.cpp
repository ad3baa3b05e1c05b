#include "settings/settings.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>
#include <type_traits>

#include "shell/dispatch.hpp"
#include "shell/json_record.hpp"
#include "shell/os_error.hpp"
#include "shell/text_file.hpp"

namespace pelmor::settings {

using shell::Json;
using shell::ReadOrder;

// Found by the record writers and readers; the order is the files' and the page's key order.
// Settings refusals walk the declared fields, not the given keys.

static constexpr auto record_fields(std::type_identity<Settings>) {
  using R = Settings;
  return shell::describe<R>(
      "struct Settings", ReadOrder::declared, shell::field("accentColor", &R::accent_color),
      shell::field("allowAnalytics", &R::allow_analytics),
      shell::field("allowSounds", &R::allow_sounds),
      shell::field("allowAutoUpdate", &R::allow_auto_update),
      shell::field("allowNotifications", &R::allow_notifications),
      shell::field("notificationType", &R::notification_type),
      shell::field("showDockIcon", &R::show_dock_icon),
      shell::field("showTrayIcon", &R::show_tray_icon),
      shell::field("startMinimized", &R::start_minimized),
      shell::field("quitOnWindowClose", &R::quit_on_window_close), shell::field("theme", &R::theme),
      shell::field("liveTranscriptionEnabled", &R::live_transcription_enabled));
}

static constexpr auto record_fields(std::type_identity<Keybinds>) {
  using R = Keybinds;
  return shell::describe<R>("struct Keybinds", ReadOrder::declared, shell::field("quit", &R::quit),
                            shell::field("reset", &R::reset),
                            shell::field("micRecord", &R::mic_record));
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
    for (const char* field : shell::field_keys(shell::description_of<R>())) {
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
  if (auto shallow = shell::check_json_depth(text); !shallow) return fail(shallow.error());
  DuplicateKeyCheck<R> check;
  if (!Json::sax_parse(text, &check)) return fail("malformed JSON");
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("malformed JSON");
  return shell::read_record<R>(value);
}

Result<std::filesystem::path> file_in_data_dir(const shell::AppHandle& app, const char* name) {
  auto dir = app.app_data_dir();
  if (!dir) return fail(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(shell::os_error_text(ec));
  return *dir / name;
}

template <class R>
Result<R> load(Result<std::filesystem::path> path, R defaults) {
  if (!path) return fail(path.error());
  auto text = shell::read_text_file(*path);
  if (!text) return fail(text.error());
  if (!*text) return defaults;
  auto record = parse_record<R>(**text);
  if (!record) return defaults;
  return std::move(*record);
}

// What a file looked like when it was read; a missing file is a state of its own.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& o) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           same(modified, o.modified) && same(changed, o.changed);
  }
};

// Nothing when the file cannot be looked at (other than being absent).
std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return FileStamp{};
    return std::nullopt;
  }
  return FileStamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A change made within the same clock tick as a read could leave size and times as they were,
// so a file changed in the last two seconds is read again every time.
bool recently_changed(const FileStamp& stamp) {
  if (!stamp.exists) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - std::max(stamp.modified.tv_sec, stamp.changed.tv_sec) < 2;
}

// The last reply read from one file, so that a call finding the file as it was answers from
// memory, on the main thread, without reading and parsing it again.
struct KeptReply {
  std::mutex lock;
  bool valid = false;
  std::filesystem::path path;
  FileStamp stamp;
  std::string reply;
  // The page message whose calls last found the file as it was read: its other calls arrived
  // with them and need not look again (a look is a path walk in the kernel).
  std::uint64_t checked_for = 0;

  void keep(const std::filesystem::path& file, const std::optional<FileStamp>& before,
            const std::optional<FileStamp>& after, const std::string& text) {
    std::lock_guard guard(lock);
    checked_for = 0;
    valid = before && after && *before == *after && !recently_changed(*after);
    if (!valid) return;
    path = file;
    stamp = *after;
    reply = text;
  }
  void forget() {
    std::lock_guard guard(lock);
    valid = false;
  }
  std::optional<shell::Reply> find(const shell::AppHandle& app, const char* name) {
    std::uint64_t message = shell::RoutedMessage::current();
    if (message != 0) {
      std::lock_guard guard(lock);
      if (valid && checked_for == message) return shell::Reply(reply);
    }
    auto dir = app.app_data_dir();
    if (!dir) return std::nullopt;
    auto file = *dir / name;
    auto now = stamp_of(file);
    if (!now) return std::nullopt;
    std::lock_guard guard(lock);
    if (!valid || path != file || !(stamp == *now)) return std::nullopt;
    checked_for = message;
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
Reply read_and_keep(KeptReply& kept, Result<std::filesystem::path> path, R defaults,
                    std::string (*to_json)(const R&)) {
  std::lock_guard guard(files_lock());
  if (!path) return fail(path.error());
  auto before = stamp_of(*path);
  auto record = load(*path, std::move(defaults));
  if (!record) return fail(record.error());
  std::string reply = to_json(*record);
  kept.keep(*path, before, stamp_of(*path), reply);
  return reply;
}

Reply get_settings(const AppHandle& app, const Invocation&) {
  return read_and_keep(kept_settings(), settings_path(app), default_settings(), &settings_to_json);
}

Reply set_settings(const AppHandle& app, const Invocation& call) {
  auto settings = shell::required_arg(call, "settings", &read_settings);
  if (!settings) return fail(settings.error());
  std::lock_guard guard(files_lock());
  auto path = settings_path(app);
  if (!path) return fail(path.error());
  kept_settings().forget();
  if (auto written = shell::write_text_file_atomically(*path, settings_to_pretty_json(*settings));
      !written)
    return fail(written.error());
  return shell::reply_null();
}

Reply get_keybinds(const AppHandle& app, const Invocation&) {
  return read_and_keep(kept_keybinds(), keybinds_path(app), default_keybinds(), &keybinds_to_json);
}

Reply set_keybind(const AppHandle& app, const Invocation& call) {
  auto name = shell::required_arg(call, "name", &shell::read_text);
  if (!name) return fail(name.error());
  auto accelerator = shell::required_arg(call, "accelerator", &shell::read_text);
  if (!accelerator) return fail(accelerator.error());
  std::lock_guard guard(files_lock());
  auto path = keybinds_path(app);
  if (!path) return fail(path.error());
  auto keybinds = load_keybinds(app);
  if (!keybinds) return fail(keybinds.error());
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
  if (auto written = shell::write_text_file_atomically(*path, keybinds_to_pretty_json(*keybinds));
      !written)
    return fail(written.error());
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
Result<Settings> read_settings(const Json& value) {
  return shell::read_record<Settings>(value);
}
Result<Keybinds> read_keybinds(const Json& value) {
  return shell::read_record<Keybinds>(value);
}

std::string settings_to_pretty_json(const Settings& settings) {
  return shell::record_json(settings, shell::ObjectWriter::Layout::pretty);
}
std::string keybinds_to_pretty_json(const Keybinds& keybinds) {
  return shell::record_json(keybinds, shell::ObjectWriter::Layout::pretty);
}
std::string settings_to_json(const Settings& settings) {
  return shell::record_json(settings);
}
std::string keybinds_to_json(const Keybinds& keybinds) {
  return shell::record_json(keybinds);
}

Result<Settings> load_settings(const shell::AppHandle& app) {
  return load(settings_path(app), default_settings());
}

Result<Keybinds> load_keybinds(const shell::AppHandle& app) {
  return load(keybinds_path(app), default_keybinds());
}

void register_settings_commands(shell::CommandTable& table) {
  // While the file is as it was last read, the kept reply answers without a trip to the pool.
  table.add_with_quick_answer(
      "get_settings",
      [](const AppHandle& app, const Invocation&) {
        return kept_settings().find(app, kSettingsFile);
      },
      &get_settings);
  table.add("set_settings", &set_settings);
  table.add_with_quick_answer(
      "get_keybinds",
      [](const AppHandle& app, const Invocation&) {
        return kept_keybinds().find(app, kKeybindsFile);
      },
      &get_keybinds);
  table.add("set_keybind", &set_keybind);
}

}  // namespace pelmor::settings
