/*
 * Finds the data folder's temp subfolder and makes new files in it through a held descriptor. This
 * way the folder that passed the checks is the one written into.
 */
#include "shell/temp_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "foundation/os_error.hpp"
#include "foundation/unicode_text.hpp"

namespace pelmor::shell {

using foundation::os_error_text;
using foundation::path_text;
using foundation::UniqueFd;

Result<std::filesystem::path> temp_folder(const AppHandle& app) {
  PELMOR_TRY(data, app.app_data_dir());
  auto dir = *data / "temp";
  std::error_code ec;
  // create_directories accepts a symbolic link to a folder elsewhere; the check below does not.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  struct stat info {};
  // lstat does not follow a link, so the last component itself is examined.
  if (::lstat(dir.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISLNK(info.st_mode))
    return fail("The temp folder " + path_text(dir) + " is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  return dir;
}

Result<UniqueFd> open_folder(const std::filesystem::path& folder) {
  // O_NOFOLLOW makes the open fail when the last component is a link.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error_text(errno));
  return fd;
}

UniqueFd create_new_file(int folder_fd, const std::string& name) {
  // The 0644 mode is further narrowed by the process umask.
  return UniqueFd(::openat(folder_fd, name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
}

}  // namespace pelmor::shell
