/*
 * Registers the three live-stream commands and ties the live tool's life to the program and to the
 * page. When the program quits the stream stops, and when a page ends, a stream it started stops
 * too.
 */
#include "whisper_stream/commands.hpp"

#include "shell/page_work.hpp"
#include "shell/quit_hooks.hpp"
#include "whisper_stream/live_stream.hpp"

namespace pelmor::whisper_stream {

void register_whisper_stream_commands(shell::CommandTable& table) {
  // Only this static's address is used, as the key under which each hook is added just once,
  // however often registration runs.
  static const char hook = 0;
  shell::add_quit_hook_once(&hook, [] { (void)stop_live_stream(); });
  shell::add_page_end_hook_once(&hook,
                                [](const shell::PageRef& gone) -> std::optional<std::string> {
                                  // The hook only stops the stream and gives no message back.
                                  stop_live_stream_of(gone);
                                  return std::nullopt;
                                });
  table.add("check_stream_available",
            [](const shell::AppHandle& app, const shell::Invocation&) -> shell::Reply {
              PELMOR_TRY(ok, check_stream_available(app));
              return shell::reply_bool(*ok);
            });
  table.add("start_live_stream",
            [](const shell::AppHandle& app, const shell::Invocation& call) -> shell::Reply {
              // The page that makes the call becomes the stream's owner.
              PELMOR_TRY(started, start_live_stream(app, shell::page_of(call)));
              return shell::reply_null();
            });
  table.add("stop_live_stream",
            [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
              // The reply is the whole text gathered while the stream ran.
              PELMOR_TRY(text, stop_live_stream());
              return shell::reply_text(*text);
            });
}

}  // namespace pelmor::whisper_stream
