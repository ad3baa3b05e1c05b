// The file-system and HTTP facilities. Both scopes are empty, so every path and every address
// is refused; nothing is read, fetched or created.
#include "shell/plugins/facilities.hpp"
#include "shell/plugins/facility.hpp"

namespace pelmor::shell::plugins {

using foundation::Json;
using foundation::read_text;
using foundation::type_message;

namespace {

class Fs : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
  void invoke(const AppHandle&, Invocation call) override {
    answer(call, [&]() -> Reply {
      const auto& c = call.command;
      if (c == "exists" || c == "mkdir" || c == "read_dir" || c == "read_file" ||
          c == "read_text_file" || c == "read_text_file_lines") {
        PELMOR_TRY(path, required_arg(call, "path", &read_text));
        return fail("forbidden path: " + *path);
      }
      // Handles come only from read_text_file_lines, which never succeeds.
      if (c == "read_text_file_lines_next") return fail("unknown resource id");
      return fail(not_supported(name(), c));
    });
  }
};

class Http : public Plugin {
 public:
  std::string_view name() const override { return "http"; }
  void invoke(const AppHandle&, Invocation call) override {
    answer(call, [&]() -> Reply {
      const auto& c = call.command;
      if (c == "fetch") {
        auto config = required_arg(
            call, "clientConfig", +[](const Json& v) -> Result<Json> {
              if (!v.is_object()) return fail(type_message(v, "struct ClientConfig"));
              return v;
            });
        PELMOR_CHECK(config);
        std::string url = config->contains("url") && (*config)["url"].is_string()
                              ? (*config)["url"].get<std::string>()
                              : "";
        return fail("url not allowed on the configured scope: " + url);
      }
      if (c == "fetch_send" || c == "fetch_read_body" || c == "fetch_cancel" ||
          c == "fetch_cancel_body")
        return fail("unknown resource id");
      return fail(not_supported(name(), c));
    });
  }
};

// Granted, but nothing in the program keeps values there.
class Unused : public Plugin {
 public:
  explicit Unused(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  void invoke(const AppHandle&, Invocation call) override {
    call.respond(fail(not_supported(name_, call.command)));
  }

 private:
  std::string_view name_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs() {
  return std::make_unique<Fs>();
}
std::unique_ptr<Plugin> make_http() {
  return std::make_unique<Http>();
}
std::unique_ptr<Plugin> make_store() {
  return std::make_unique<Unused>("store");
}
// Installed with no shortcut and no handler; the grants give the page none of its commands.
std::unique_ptr<Plugin> make_global_shortcut() {
  return std::make_unique<Unused>("global-shortcut");
}
std::unique_ptr<Plugin> make_notification() {
  return std::make_unique<Unused>("notification");
}

}  // namespace pelmor::shell::plugins
