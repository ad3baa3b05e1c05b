/*
 * Registers the four audio commands and ties the player's lifetime to the program and its pages.
 * Each handler reads its named arguments, returns the first failing read or call as the reply, and
 * forwards to the audio functions. play_audio_file also passes a callback that emits
 * kPlaybackEndedEvent with the path as a JSON string.
 */
#include "audio/commands.hpp"

#include "audio/audio.hpp"
#include "shell/page_work.hpp"
#include "shell/quit_hooks.hpp"

namespace pelmor::audio {

void register_audio_commands(shell::CommandTable& table) {
  // The address of this static byte is the identity given to both hook calls, and it stays the
  // same on every call to this function.
  static const char hook = 0;
  shell::add_quit_hook_once(&hook, [] { (void)stop_current_playback(); });
  shell::add_page_end_hook_once(&hook,
                                [](const shell::PageRef& gone) -> std::optional<std::string> {
                                  (void)stop_playback_of(gone);
                                  return std::nullopt;
                                });
  table.add("save_audio_to_temp",
            [](const shell::AppHandle& app, const shell::Invocation& call) -> shell::Reply {
              PELMOR_TRY(filename, shell::required_arg(call, "filename", &foundation::read_text));
              PELMOR_TRY(data, shell::required_arg(call, "data", &foundation::read_bytes));
              PELMOR_TRY(path, save_audio_to_temp(app, *filename, *data));
              return shell::reply_text(*path);
            });
  table.add("delete_temp_audio",
            [](const shell::AppHandle& app, const shell::Invocation& call) -> shell::Reply {
              PELMOR_TRY(path, shell::required_arg(call, "filePath", &foundation::read_text));
              PELMOR_TRY(removed, delete_temp_audio(app, *path));
              return shell::reply_null();
            });
  table.add("play_audio_file",
            [](const shell::AppHandle& app, const shell::Invocation& call) -> shell::Reply {
              PELMOR_TRY(path, shell::required_arg(call, "filePath", &foundation::read_text));
              // The page learns that the sound is over, since it cannot hear it end.
              auto played = play_audio_file(
                  *path,
                  [&app, payload = foundation::Json(*path).dump()] {
                    (void)app.emit(kPlaybackEndedEvent, payload);
                  },
                  shell::page_of(call));
              // A gone page, a missing file or a failed spawn becomes the reply; any earlier sound
              // has already been stopped without its end event.
              PELMOR_CHECK(played);
              return shell::reply_null();
            });
  table.add("stop_audio_playback",
            [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
              // This succeeds even when nothing is playing, so the page may call it at any time.
              PELMOR_CHECK(stop_current_playback());
              return shell::reply_null();
            });
}

}  // namespace pelmor::audio
