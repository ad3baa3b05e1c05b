#include "settings/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "shell/os_error.hpp"
#include "shell/unique_fd.hpp"

namespace pelmor::settings {
namespace {

using Fd = shell::UniqueFd;

// A folder keeps the system's own wording; anything else that is not a regular file (a FIFO, a
// device, a socket) is named as such.
Status refuse_unless_regular(const std::filesystem::path& path, mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return fail(shell::os_error_text(EISDIR));
  return fail(path.filename().string() + " is not a regular file");
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    p += extra + 1;
  }
  return true;
}

Result<std::optional<std::string>> read_text_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::string>{};
  if (ec) return fail(shell::os_error_text(ec));
  // Non-blocking, so that a FIFO under the file's name cannot stall the caller (who holds the
  // files lock) waiting for a writer; what was opened is then checked before it is read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(shell::os_error_text(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(shell::os_error_text(errno));
  if (auto refused = refuse_unless_regular(path, info.st_mode); !refused)
    return fail(refused.error());
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(shell::os_error_text(errno));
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
    if (auto refused = refuse_unless_regular(path, info.st_mode); !refused) return refused;
  } else if (errno != ENOENT) {
    return fail(shell::os_error_text(errno));
  }
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail(shell::os_error_text(errno));
  auto discard = [&](int code) {
    ::unlink(temp.c_str());
    return fail(shell::os_error_text(code));
  };
  // mkostemp makes the file 0600; preference files are ordinary user files.
  if (::fchmod(fd.get(), 0644) != 0) return discard(errno);
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The content must be on disk before the rename makes it the file, or a crash could leave an
  // empty file under the real name.
  if (::fsync(fd.get()) != 0) return discard(errno);
  if (::close(fd.release()) != 0) return discard(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno);
  return {};
}

}  // namespace pelmor::settings
