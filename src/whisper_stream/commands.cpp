#include "whisper_stream/commands.hpp"

#include "whisper_stream/live_stream.hpp"

namespace pelmor::whisper_stream {

void register_whisper_stream_commands(shell::CommandTable& table) {
  table.add("check_stream_available",
            [](const shell::AppHandle& app, const shell::Invocation&) -> shell::Reply {
              auto ok = check_stream_available(app);
              if (!ok) return fail(ok.error());
              return shell::reply_bool(*ok);
            });
  table.add("start_live_stream",
            [](const shell::AppHandle& app, const shell::Invocation&) -> shell::Reply {
              auto started = start_live_stream(app);
              if (!started) return fail(started.error());
              return shell::reply_null();
            });
  table.add("stop_live_stream",
            [](const shell::AppHandle&, const shell::Invocation&) -> shell::Reply {
              auto text = stop_live_stream();
              if (!text) return fail(text.error());
              return shell::reply_text(*text);
            });
}

}  // namespace pelmor::whisper_stream
