#include "shell/paths.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "shell/os_error.hpp"

namespace pelmor::shell {

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("unknown path");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(identifier);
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
