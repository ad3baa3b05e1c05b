#include "shell/plugins/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "foundation/os_error.hpp"
#include "shell/plugins/facility.hpp"

extern char** environ;

namespace pelmor::shell::plugins {

using foundation::read_text;

namespace {

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Only text is lowercased, so prefix must already be lower case, as every scheme passed here is.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

class Opener : public Plugin {
 public:
  Opener(Launcher launcher, std::vector<std::string> sites)
      : launcher_(std::move(launcher)), sites_(std::move(sites)) {}
  std::string_view name() const override { return "shell"; }
  void invoke(const AppHandle&, Invocation call) override {
    answer(call, [&]() -> Reply {
      if (call.command != "open") return fail(not_supported(name(), call.command));
      PELMOR_TRY(path, required_arg(call, "path", &read_text));
      // Any `with` value, or a `with` that cannot be read as text, refuses the call; only its
      // absence lets the open go on.
      if (auto with = optional_arg(call, "with", &read_text); !with || *with) {
        return fail("opening with a chosen program is not allowed");
      }
      if (!url_may_be_opened(*path) || !on_a_site(*path))
        return fail("Not allowed to open url " + *path);
      PELMOR_CHECK(launcher_(*path));
      return reply_null();
    });
  }

 private:
  // An empty list admits every address that passed url_may_be_opened. Otherwise the address must
  // begin with a listed entry, compared case-sensitively.
  bool on_a_site(std::string_view url) const {
    if (sites_.empty()) return true;
    return std::any_of(sites_.begin(), sites_.end(),
                       [&](const std::string& site) { return url.starts_with(site); });
  }

  Launcher launcher_;
  std::vector<std::string> sites_;
};

}  // namespace

bool url_may_be_opened(std::string_view url) {
  // No control characters or blanks: the address goes to another program as one argument.
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  for (std::string_view scheme : {"mailto:", "tel:"}) {
    if (starts_with_nocase(url, scheme))
      return url.size() > scheme.size() && word_char(url[scheme.size()]);
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (starts_with_nocase(url, scheme))
      return url.size() > scheme.size() && word_char(url[scheme.size()]);
  }
  return false;
}

Status launch_xdg_open(const std::string& url) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for xdg-open and returns an error number rather than setting errno.
  int error = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (error != 0)
    return fail(std::string("failed to start xdg-open: ") + foundation::os_error_text(error));
  // Reaped aside: the opener may stay until the browser has taken the address.
  std::thread([pid] {
    int status = 0;
    // Retried on EINTR so that a signal does not leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::unique_ptr<Plugin> make_opener(Launcher launcher, std::vector<std::string> sites) {
  return std::make_unique<Opener>(std::move(launcher), std::move(sites));
}

}  // namespace pelmor::shell::plugins
