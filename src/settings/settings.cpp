#include "settings/settings.hpp"

#include <array>
#include <cmath>
#include <mutex>
#include <set>
#include <system_error>
#include <variant>

#include "shell/os_error.hpp"
#include "shell/text_file.hpp"

namespace pelmor::settings {
namespace {

using shell::Json;

template <class R>
using Member = std::variant<std::string R::*, bool R::*>;

template <class R>
struct Field {
  const char* key;
  Member<R> member;
};

template <class R, std::size_t N>
struct RecordSpec {
  const char* struct_name;  // as the argument error names the record
  std::array<Field<R>, N> fields;
};

const RecordSpec<Settings, 12> settings_spec{
    "struct Settings",
    {{{"accentColor", &Settings::accent_color},
      {"allowAnalytics", &Settings::allow_analytics},
      {"allowSounds", &Settings::allow_sounds},
      {"allowAutoUpdate", &Settings::allow_auto_update},
      {"allowNotifications", &Settings::allow_notifications},
      {"notificationType", &Settings::notification_type},
      {"showDockIcon", &Settings::show_dock_icon},
      {"showTrayIcon", &Settings::show_tray_icon},
      {"startMinimized", &Settings::start_minimized},
      {"quitOnWindowClose", &Settings::quit_on_window_close},
      {"theme", &Settings::theme},
      {"liveTranscriptionEnabled", &Settings::live_transcription_enabled}}}};

const RecordSpec<Keybinds, 3> keybinds_spec{"struct Keybinds",
                                            {{{"quit", &Keybinds::quit},
                                              {"reset", &Keybinds::reset},
                                              {"micRecord", &Keybinds::mic_record}}}};

template <class R>
Status set_field(R& record, const Field<R>& field, const Json& value) {
  if (auto text = std::get_if<std::string R::*>(&field.member)) {
    auto read = shell::read_text(value);
    if (!read) return fail(read.error());
    record.** text = std::move(*read);
  } else {
    auto read = shell::read_bool(value);
    if (!read) return fail(read.error());
    record.*std::get<bool R::*>(field.member) = *read;
  }
  return {};
}

template <class R, std::size_t N>
Result<R> read_record(const RecordSpec<R, N>& spec, const Json& value) {
  R record{};
  if (value.is_object()) {
    for (const auto& field : spec.fields) {
      auto it = value.find(field.key);
      if (it == value.end()) return fail(std::string("missing field `") + field.key + "`");
      if (auto set = set_field(record, field, *it); !set) return fail(set.error());
    }
    return record;
  }
  if (value.is_array()) {
    if (value.size() != N) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected " +
                  spec.struct_name + " with " + std::to_string(N) + " elements");
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (auto set = set_field(record, spec.fields[i], value[i]); !set) return fail(set.error());
    }
    return record;
  }
  return fail(shell::type_message(value, spec.struct_name));
}

// Checks well-formedness and refuses a record key given twice at the top level, which the
// document model would silently collapse to its last value.
template <class R, std::size_t N>
class DuplicateKeyCheck : public nlohmann::json_sax<Json> {
 public:
  explicit DuplicateKeyCheck(const RecordSpec<R, N>& spec) : spec_(spec) {}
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
    for (const auto& field : spec_.fields) {
      if (key == field.key) return seen_.insert(key).second;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  const RecordSpec<R, N>& spec_;
  int depth_ = 0;
  std::set<std::string> seen_;
};

template <class R, std::size_t N>
Result<R> parse_record(const RecordSpec<R, N>& spec, std::string_view text) {
  // The JSON library would skip a byte-order mark; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  if (auto shallow = shell::check_json_depth(text); !shallow) return fail(shallow.error());
  DuplicateKeyCheck<R, N> check(spec);
  if (!Json::sax_parse(text, &check)) return fail("malformed JSON");
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail("malformed JSON");
  return read_record(spec, value);
}

template <class R>
void append_value(std::string& out, const R& record, const Field<R>& field) {
  if (auto text = std::get_if<std::string R::*>(&field.member)) {
    shell::append_json_string(out, record.**text);
  } else {
    out += record.*std::get<bool R::*>(field.member) ? "true" : "false";
  }
}

template <class R, std::size_t N>
std::string pretty(const RecordSpec<R, N>& spec, const R& record) {
  std::string out = "{\n";
  for (std::size_t i = 0; i < N; ++i) {
    out += "  ";
    shell::append_json_string(out, spec.fields[i].key);
    out += ": ";
    append_value(out, record, spec.fields[i]);
    out += i + 1 < N ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

template <class R, std::size_t N>
std::string compact(const RecordSpec<R, N>& spec, const R& record) {
  std::string out = "{";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) out += ',';
    shell::append_json_string(out, spec.fields[i].key);
    out += ':';
    append_value(out, record, spec.fields[i]);
  }
  out += "}";
  return out;
}

Result<std::filesystem::path> file_in_data_dir(const shell::AppHandle& app, const char* name) {
  auto dir = app.app_data_dir();
  if (!dir) return fail(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(shell::os_error_text(ec));
  return *dir / name;
}

template <class R, std::size_t N>
Result<R> load(const RecordSpec<R, N>& spec, Result<std::filesystem::path> path, R defaults) {
  if (!path) return fail(path.error());
  auto text = shell::read_text_file(*path);
  if (!text) return fail(text.error());
  if (!*text) return defaults;
  auto record = parse_record(spec, **text);
  if (!record) return defaults;
  return std::move(*record);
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

Reply get_settings(const AppHandle& app, const Invocation&) {
  std::lock_guard guard(files_lock());
  auto settings = load_settings(app);
  if (!settings) return fail(settings.error());
  return settings_to_json(*settings);
}

Reply set_settings(const AppHandle& app, const Invocation& call) {
  auto settings = shell::required_arg(call, "settings", &read_settings);
  if (!settings) return fail(settings.error());
  std::lock_guard guard(files_lock());
  auto path = settings_path(app);
  if (!path) return fail(path.error());
  if (auto written = shell::write_text_file_atomically(*path, settings_to_pretty_json(*settings));
      !written)
    return fail(written.error());
  return shell::reply_null();
}

Reply get_keybinds(const AppHandle& app, const Invocation&) {
  std::lock_guard guard(files_lock());
  auto keybinds = load_keybinds(app);
  if (!keybinds) return fail(keybinds.error());
  return keybinds_to_json(*keybinds);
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
  return file_in_data_dir(app, "settings.json");
}

Result<std::filesystem::path> keybinds_path(const shell::AppHandle& app) {
  return file_in_data_dir(app, "keybinds.json");
}

Result<Settings> parse_settings_json(std::string_view text) {
  return parse_record(settings_spec, text);
}
Result<Keybinds> parse_keybinds_json(std::string_view text) {
  return parse_record(keybinds_spec, text);
}
Result<Settings> read_settings(const Json& value) {
  return read_record(settings_spec, value);
}
Result<Keybinds> read_keybinds(const Json& value) {
  return read_record(keybinds_spec, value);
}

std::string settings_to_pretty_json(const Settings& settings) {
  return pretty(settings_spec, settings);
}
std::string keybinds_to_pretty_json(const Keybinds& keybinds) {
  return pretty(keybinds_spec, keybinds);
}
std::string settings_to_json(const Settings& settings) {
  return compact(settings_spec, settings);
}
std::string keybinds_to_json(const Keybinds& keybinds) {
  return compact(keybinds_spec, keybinds);
}

Result<Settings> load_settings(const shell::AppHandle& app) {
  return load(settings_spec, settings_path(app), default_settings());
}

Result<Keybinds> load_keybinds(const shell::AppHandle& app) {
  return load(keybinds_spec, keybinds_path(app), default_keybinds());
}

void register_settings_commands(shell::CommandTable& table) {
  table.add("get_settings", &get_settings);
  table.add("set_settings", &set_settings);
  table.add("get_keybinds", &get_keybinds);
  table.add("set_keybind", &set_keybind);
}

}  // namespace pelmor::settings
