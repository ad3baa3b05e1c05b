#pragma once
// Tells whether a file may have changed since an earlier look, from the kernel's change notices
// (inotify) on the file and on its folder. The writer's own call queues the notice before it
// returns, so a change that has finished is seen by the next look, however coarse the file
// system's clock: two writes of the same size within one clock tick leave the file's times and
// size as they were, but not its notices.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "foundation/unique_fd.hpp"

namespace pelmor::settings {

class ChangeNotice {
 public:
  // Watches `file` from now on: its folder for the name being made, removed or replaced, and
  // the file itself (followed through a symbolic link, so a write through another link counts)
  // for a write, a truncation, a change of mode or its removal. Called before each read, since a
  // replaced file is a new inode. Nothing when the kernel cannot watch it (no notices, no
  // watches left, no folder): then no look can vouch for the file.
  std::optional<std::uint64_t> watch(const std::filesystem::path& file);

  // The number of notices about the watched file so far; it differs from an earlier look's when
  // the file may have changed in between. Nothing when no watch stands (none was taken, the
  // folder went away, or notices were lost to a full queue).
  std::optional<std::uint64_t> look();

 private:
  void drain();
  void stop();

  foundation::UniqueFd fd_{-1};
  std::filesystem::path file_;
  int folder_watch_ = -1;
  int file_watch_ = -1;
  bool lost_ = true;
  std::uint64_t notices_ = 0;
};

}  // namespace pelmor::settings
