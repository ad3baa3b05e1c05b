#pragma once
// Whole-file replacement that a reader or a crash never sees half done: the content goes to a
// temporary file in the target's folder, reaches the disk, and is then renamed over the target.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/result.hpp"

namespace pelmor::foundation {

class AtomicFile {
 public:
  // Creates ".<name><tag>XXXXXX" beside the target. Error: the system error's text.
  static Result<AtomicFile> create(const std::filesystem::path& target, std::string_view tag = ".");
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // An uncommitted temporary file is removed.
  ~AtomicFile();

  Status write(std::string_view bytes);
  // Sets the mode, syncs, closes and renames over the target; the temporary file is removed
  // when any step fails.
  Status commit(mode_t mode);

 private:
  AtomicFile(std::filesystem::path target, std::string temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  Status abandon(int error_number);
  std::filesystem::path target_;
  std::string temp_;
  int fd_ = -1;
};

// create, write and commit in one; error: the system error's text.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             mode_t mode);

// The permission bits of the file at the path, or the fallback when there is none.
mode_t existing_mode_or(const std::filesystem::path& path, mode_t fallback);

}  // namespace pelmor::foundation
