#include "settings/change_notice.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmor::settings {

namespace {

// The name made, removed or replaced (a rename over it is a move to it), and the folder's own
// mode, removal or move. Writes inside the folder are left to the file's watch, so that the
// database beside the file raises no notices.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A write, a truncation, a close after writing (a write through a mapping raises no IN_MODIFY),
// a change of mode or of the link count (replaced or removed under any of its names).
constexpr std::uint32_t kFileMask =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

std::optional<std::uint64_t> ChangeNotice::watch(const std::filesystem::path& file) {
  if (fd_.get() < 0) {
    fd_ = foundation::UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd_.get() < 0) return std::nullopt;
  }
  // Notices queued under the old watches still count.
  drain();
  if (file != file_) {
    stop();
    file_ = file;
  }
  int folder = ::inotify_add_watch(fd_.get(), file.parent_path().c_str(), kFolderMask);
  if (folder < 0) {
    stop();
    return std::nullopt;
  }
  int own = ::inotify_add_watch(fd_.get(), file.c_str(), kFileMask);
  struct stat link {};
  // A missing file is watched through its folder; a dangling symbolic link is not, since its
  // target may appear elsewhere.
  if (own < 0 && (errno != ENOENT || ::lstat(file.c_str(), &link) == 0)) {
    stop();
    return std::nullopt;
  }
  // Adding a watch for an inode already watched gives its number again.
  for (auto [old, now] : {std::pair{&folder_watch_, folder}, std::pair{&file_watch_, own}}) {
    if (*old >= 0 && *old != now) ::inotify_rm_watch(fd_.get(), *old);
    *old = now;
  }
  lost_ = false;
  return notices_;
}

std::optional<std::uint64_t> ChangeNotice::look() {
  if (fd_.get() < 0) return std::nullopt;
  drain();
  if (lost_) return std::nullopt;
  return notices_;
}

void ChangeNotice::drain() {
  alignas(inotify_event) char buffer[4096];
  const std::string name = file_.filename();
  for (;;) {
    ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0 && errno != EAGAIN) lost_ = true;
      return;
    }
    for (const char* at = buffer; at < buffer + got;) {
      const auto* notice = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + notice->len;
      if (notice->mask & IN_Q_OVERFLOW) {
        lost_ = true;
      } else if (notice->wd == file_watch_ && file_watch_ >= 0) {
        ++notices_;
        if (notice->mask & IN_IGNORED) file_watch_ = -1;
      } else if (notice->wd == folder_watch_ && folder_watch_ >= 0) {
        bool folder_itself = notice->len == 0;
        if (folder_itself || name == notice->name) ++notices_;
        if (folder_itself && (notice->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
          lost_ = true;
        }
        if (notice->mask & IN_IGNORED) folder_watch_ = -1;
      }
      // Anything else is a notice under a watch that was replaced or removed.
    }
  }
}

void ChangeNotice::stop() {
  for (int* watch : {&folder_watch_, &file_watch_}) {
    if (*watch >= 0) ::inotify_rm_watch(fd_.get(), *watch);
    *watch = -1;
  }
  lost_ = true;
}

}  // namespace pelmor::settings
