#include "audio/audio.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "foundation/child_process.hpp"
#include "foundation/log_line.hpp"
#include "foundation/os_error.hpp"
#include "foundation/unicode_text.hpp"
#include "foundation/unique_fd.hpp"
#include "shell/paths.hpp"
#include "shell/temp_folder.hpp"

namespace pelmor::audio {

namespace {

using foundation::log_line;

struct Player {
  foundation::ChildProcess process;
  std::uint64_t id = 0;
  shell::PageRef owner;  // the page that asked for the sound: it stops when that page goes
  // Waits for the player's output to close, which it does when the player ends.
  std::thread watcher;
};

struct PlaybackSlot {
  std::mutex lock;
  std::optional<Player> player;
  std::uint64_t plays = 0;
};

// Never destroyed: the quit hook may run while static objects are being torn down.
PlaybackSlot& playback_slot() {
  static auto* slot = new PlaybackSlot;
  return *slot;
}

using Fd = foundation::UniqueFd;

// A fresh name for the file being written; made from random bytes so that nothing can stand
// ready under it.
std::string part_file_name() {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    auto t = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(bytes, &t, sizeof bytes);
  }
  static const char digits[] = "0123456789abcdef";
  std::string name = ".save-";
  for (unsigned char b : bytes) {
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return name + ".part";
}

Status write_all(int fd, const std::vector<std::uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(foundation::os_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The bytes go to a new file made exclusively in the folder and then renamed over the name, so
// the write never reaches another file: not through a link standing in "temp" nor through the
// other names of a hard-linked file, which keep their old content.
Status write_whole(int dir_fd, const std::string& name, const std::vector<std::uint8_t>& data) {
  struct stat existing {};
  if (::fstatat(dir_fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) return fail(foundation::os_error_text(ELOOP));
    if (S_ISDIR(existing.st_mode)) return fail(foundation::os_error_text(EISDIR));
  }
  std::string part;
  Fd file(-1);
  for (int attempt = 0; attempt < 16 && file.get() < 0; ++attempt) {
    part = part_file_name();
    file = shell::create_new_file(dir_fd, part);
    if (file.get() < 0 && errno != EEXIST) break;
  }
  if (file.get() < 0) return fail(foundation::os_error_text(errno));
  auto discard = [&](int error) {
    ::unlinkat(dir_fd, part.c_str(), 0);
    return fail(foundation::os_error_text(error));
  };
  if (auto written = write_all(file.get(), data); !written) {
    ::unlinkat(dir_fd, part.c_str(), 0);
    return written;
  }
  if (::close(file.release()) != 0) return discard(errno);
  if (::renameat(dir_fd, part.c_str(), dir_fd, name.c_str()) != 0) return discard(errno);
  return {};
}

}  // namespace

bool is_plain_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

Result<std::string> save_audio_to_temp(const shell::AppHandle& app, const std::string& filename,
                                       const std::vector<std::uint8_t>& data) {
  log_line("[audio] save_audio_to_temp called, filename: " + foundation::utf8_lossy(filename) +
           ", data size: " + std::to_string(data.size()) + " bytes");
  if (!is_plain_file_name(filename))
    return fail("Invalid filename: " + foundation::utf8_lossy(filename) +
                " (a plain file name is required)");
  PELMOR_TRY(dir, shell::temp_folder(app));
  log_line("[audio] Temp dir: " + foundation::path_text(*dir));
  auto path = *dir / filename;
  log_line("[audio] Writing to: " + foundation::path_text(path));
  auto dir_fd = shell::open_folder(*dir);
  auto written =
      !dir_fd ? Status(fail(dir_fd.error())) : write_whole(dir_fd->get(), filename, data);
  if (!written) {
    log_line("[audio] ERROR: Failed to write file: " + written.error());
    return fail(written.error());
  }
  log_line("[audio] File saved successfully");
  return foundation::path_text(path);
}

Status delete_temp_audio(const shell::AppHandle& app, const std::string& file_path) {
  auto refused = [&] {
    return fail("Not a file in the temp folder: " + foundation::utf8_lossy(file_path));
  };
  std::filesystem::path path(file_path);
  auto name = path.filename().string();
  if (!path.is_absolute() || !is_plain_file_name(name)) return refused();
  PELMOR_TRY(dir, shell::temp_folder(app));
  // Compared after resolving links and "..", so no spelling of the path reaches outside.
  std::error_code ec;
  auto folder = std::filesystem::canonical(*dir, ec);
  if (ec) return fail(foundation::os_error_text(ec));
  auto parent = std::filesystem::canonical(path.parent_path(), ec);
  if (ec || parent != folder) return refused();
  auto target = folder / name;
  auto status = std::filesystem::symlink_status(target, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found)
    return fail("Audio file not found: " + foundation::utf8_lossy(file_path));
  if (status.type() != std::filesystem::file_type::regular) return refused();
  std::filesystem::remove(target, ec);
  if (ec) return fail(foundation::os_error_text(ec));
  log_line("[audio] Removed " + foundation::path_text(target));
  return {};
}

std::string powershell_play_script(const std::string& file_path) {
  std::string quoted;
  for (std::size_t i = 0; i < file_path.size(); ++i) {
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (file_path[i] == '\'') {
      quoted += "''";
    } else if (i + 2 < file_path.size() && file_path.compare(i, 2, "\xE2\x80") == 0 &&
               static_cast<unsigned char>(file_path[i + 2]) >= 0x98 &&
               static_cast<unsigned char>(file_path[i + 2]) <= 0x9B) {
      std::string mark = file_path.substr(i, 3);
      quoted += mark + mark;
      i += 2;
    } else {
      quoted += file_path[i];
    }
  }
  return "(New-Object Media.SoundPlayer '" + quoted + "').PlaySync()";
}

PlayerCommand player_command(const std::string& file_path) {
#if defined(_WIN32)
  return {"powershell", {"-c", powershell_play_script(file_path)}};
#else
  // "--" keeps a path that begins with "-" from being read as an option.
  return {"paplay", {"--", file_path}};
#endif
}

namespace {

// Kills the held player; its watcher is handed back to be joined once the lock is released,
// since the watcher itself takes the lock when its player ends.
std::thread take_player(PlaybackSlot& slot) {
  std::thread watcher;
  if (slot.player) {
    slot.player->process.kill_and_wait();
    watcher = std::move(slot.player->watcher);
    slot.player.reset();
  }
  return watcher;
}

void join(std::thread& watcher) {
  if (watcher.joinable()) watcher.join();
}

void watch_player(int out_fd, std::uint64_t id, std::function<void()> on_ended) {
  char sink[64];
  while (true) {
    ssize_t n = ::read(out_fd, sink, sizeof sink);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(out_fd);
  auto& slot = playback_slot();
  std::lock_guard guard(slot.lock);
  // A player that was stopped or replaced has left the slot: only one that ended by itself is
  // still there. Told under the lock, so the news never arrives after a newer play has begun.
  if (slot.player && slot.player->id == id && on_ended) on_ended();
}

}  // namespace

Status stop_playback_of(const shell::PageRef& gone) {
  auto& slot = playback_slot();
  std::thread watcher;
  {
    std::lock_guard guard(slot.lock);
    if (slot.player && shell::ends_with(slot.player->owner, gone)) watcher = take_player(slot);
  }
  join(watcher);
  return {};
}

Status stop_current_playback() {
  auto& slot = playback_slot();
  std::thread watcher;
  {
    std::lock_guard guard(slot.lock);
    watcher = take_player(slot);
  }
  join(watcher);
  return {};
}

Status play_audio_file(const std::string& file_path, std::function<void()> on_ended,
                       const shell::PageRef& owner) {
  PELMOR_CHECK(stop_current_playback());
  // A sound for a page that is gone would play on with nothing on screen to stop it.
  if (shell::page_is_gone(owner)) return fail("The page that asked to play is gone");
  if (!shell::path_exists(file_path))
    return fail("Audio file not found: " + foundation::utf8_lossy(file_path));
  auto command = player_command(file_path);
  auto player = foundation::ChildProcess::spawn(
      command.program, command.args, {.out = foundation::Stream::pipe, .search_path = true});
  if (!player) return fail("Failed to play audio: " + player.error());
  auto& slot = playback_slot();
  std::thread replaced;
  {
    std::lock_guard guard(slot.lock);
    replaced = take_player(slot);  // another play ran at the same time
    int out_fd = player->take_stdout();
    std::uint64_t id = ++slot.plays;
    slot.player.emplace(Player{std::move(*player), id, owner, {}});
    slot.player->watcher = std::thread(watch_player, out_fd, id, std::move(on_ended));
  }
  join(replaced);
  return {};
}

}  // namespace pelmor::audio
