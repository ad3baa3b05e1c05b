#include "foundation/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "foundation/atomic_file.hpp"
#include "foundation/os_error.hpp"
#include "foundation/unicode_text.hpp"
#include "foundation/unique_fd.hpp"

namespace pelmor::foundation {
namespace {

using Fd = UniqueFd;

// A folder keeps the system's own wording; anything else that is not a regular file (a FIFO, a
// device, a socket) is named as such.
Status refuse_unless_regular(const std::filesystem::path& path, mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return fail(os_error_text(EISDIR));
  return fail(path.filename().string() + " is not a regular file");
}

}  // namespace

Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::string>{};
  if (ec) return fail(os_error_text(ec));
  // Non-blocking, so that a FIFO under the file's name cannot stall the caller (who holds the
  // files lock) waiting for a writer; what was opened is then checked before it is read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(os_error_text(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  PELMOR_CHECK(refuse_unless_regular(path, info.st_mode));
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(text));
}

Status write_text_file_atomically(const std::filesystem::path& path, std::string_view text) {
  // The rename would quietly put a file in place of whatever else holds the name.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    PELMOR_CHECK(refuse_unless_regular(path, info.st_mode));
  } else if (errno != ENOENT) {
    return fail(os_error_text(errno));
  }
  // These are ordinary user files.
  return write_file_atomically(path, text, 0644);
}

}  // namespace pelmor::foundation
