/*
 * Writes a file by way of a temporary one: create opens a uniquely named private file beside the
 * target, write fills it, and commit sets its mode, flushes it and renames it over the target. A
 * failed step goes through abandon, which closes and removes the temporary file. The destructor
 * does the same for a file never committed, so a failure leaves the target untouched.
 */
#include "foundation/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "foundation/os_error.hpp"

namespace pelmor::foundation {

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& target, std::string_view tag) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // For /a/b.txt and the default tag this gives /a/.b.txt.XXXXXX; mkostemp fills in the X's.
  // Staying in the target's folder keeps rename within one file system.
  std::string name = "." + target.filename().string();
  name += tag;
  name += "XXXXXX";
  std::string temp = (folder / name).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  return AtomicFile(target, std::move(temp), fd);
}

// The moved-from object's fd becomes -1, so its destructor neither closes nor unlinks.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

Status AtomicFile::abandon(int error_number) {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  ::unlink(temp_.c_str());
  return fail(os_error_text(error_number));
}

Status AtomicFile::write(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status AtomicFile::commit(mode_t mode) {
  // mkostemp makes the file private; the caller says what the finished file allows.
  if (::fchmod(fd_, mode) != 0) return abandon(errno);
  // The content must be on disk before the rename makes it the file, or a crash could leave an
  // empty file under the real name.
  if (::fsync(fd_) != 0) return abandon(errno);
  // From here fd_ is -1, so after a successful rename the destructor leaves the file alone; a
  // failed close or rename still unlinks through abandon.
  if (::close(std::exchange(fd_, -1)) != 0) return abandon(errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return abandon(errno);
  return {};
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             mode_t mode) {
  PELMOR_TRY(file, AtomicFile::create(target));
  PELMOR_CHECK(file->write(bytes));
  return file->commit(mode);
}

mode_t existing_mode_or(const std::filesystem::path& path, mode_t fallback) {
  struct stat existing {};
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
  // type.
  return ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : fallback;
}

}  // namespace pelmor::foundation
