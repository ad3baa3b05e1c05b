/*
 * Tells the page about the system it runs on. current_os takes one snapshot of platform, kernel
 * release, machine and locale. Each Os command answers one field of that snapshot as JSON.
 * os_init_script serializes the same record, named field by field in record_fields, into a script
 * for the page.
 */
#include <sys/utsname.h>

#include <cstdlib>
#include <type_traits>

#include "foundation/json_record.hpp"
#include "shell/plugins/facilities.hpp"
#include "shell/plugins/facility.hpp"

namespace pelmor::shell::plugins {

using foundation::describe;
using foundation::field;
using foundation::json_string;
using foundation::record_json;

namespace {

// "en_US.UTF-8" -> "en-US"; none for the C and POSIX locales.
std::optional<std::string> locale_from_env() {
  // The first of these set to a non-empty value decides alone, so C or POSIX there yields none
  // even if a later one names a locale; "de_DE@euro" is cut at '@' to "de_DE", then becomes
  // "de-DE".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text(value);
    text = text.substr(0, text.find_first_of(".@"));
    if (text == "C" || text == "POSIX" || text.empty()) return std::nullopt;
    for (auto& c : text) {
      if (c == '_') c = '-';
    }
    return text;
  }
  return std::nullopt;
}

class Os : public Plugin {
 public:
  std::string_view name() const override { return "os"; }
  std::string init_script() const override { return os_init_script(info_); }
  void invoke(const AppHandle&, Invocation call) override {
    answer(call, [&]() -> Reply {
      const auto& c = call.command;
      if (c == "platform") return json_string(info_.platform);
      if (c == "arch") return json_string(info_.arch);
      if (c == "family") return json_string(info_.family);
      if (c == "os_type") return json_string(info_.os_type);
      if (c == "version") return json_string(info_.version);
      if (c == "exe_extension") return json_string(info_.exe_extension);
      if (c == "locale") return info_.locale ? json_string(*info_.locale) : std::string("null");
      return fail(not_supported(name(), c));
    });
  }

 private:
  // Taken once when the plugin is made, so later changes to the environment are not seen.
  OsInfo info_ = current_os();
};

}  // namespace

OsInfo current_os() {
  // These stay as given when uname fails, with arch "x86_64" and an empty version; otherwise the
  // kernel release and machine name replace them.
  OsInfo info{"linux", "x86_64", "unix", "linux", "", "", locale_from_env()};
  utsname u{};
  if (uname(&u) == 0) {
    info.version = u.release;
    info.arch = u.machine;
  }
  return info;
}

static constexpr auto record_fields(std::type_identity<OsInfo>) {
  using R = OsInfo;
  return describe<R>("struct OsInfo", field("platform", &R::platform), field("arch", &R::arch),
                     field("family", &R::family), field("os_type", &R::os_type),
                     field("version", &R::version), field("exe_extension", &R::exe_extension),
                     field("locale", &R::locale));
}

std::string os_init_script(const OsInfo& info) {
  std::string data = record_json(info);
  // The script does nothing when the internals object is absent, and page code cannot change the
  // frozen copy.
  return "var i = window.__PELMOR_INTERNALS__; if (i) { i.os = Object.freeze(" + data + "); }";
}

std::unique_ptr<Plugin> make_os() {
  return std::make_unique<Os>();
}

}  // namespace pelmor::shell::plugins
