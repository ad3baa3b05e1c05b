#include "shell/paths.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <system_error>

#include "foundation/os_error.hpp"

namespace pelmor::shell {

using foundation::os_error_text;

namespace {

// As path's `/` joins relative parts, in one string: the quick answers look the folder up at
// every call, and each path made on the way costs an allocation and a split into parts.
std::filesystem::path joined(std::string text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (!text.empty() && text.back() != '/') text += '/';
    text += part;
  }
  return std::filesystem::path(std::move(text));
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return joined(xdg, {identifier});
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("unknown path");
  return joined(home, {".local", "share", identifier});
}

Result<std::filesystem::path> resource_dir() {
  const char* over = std::getenv("PELMOR_RESOURCE_DIR");
  if (over && *over) return std::filesystem::path(over);
  auto exe = program_path();
  if (!exe) return fail("unknown path");
  return exe->parent_path();
}

Result<std::filesystem::path> program_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(os_error_text(ec));
  return exe;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace pelmor::shell
