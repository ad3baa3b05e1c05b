#include "whisper/commands.hpp"

#include "whisper/tool_paths.hpp"
#include "whisper/transcribe.hpp"

namespace pelmor::whisper {

void register_whisper_commands(shell::CommandTable& table) {
  table.add("check_whisper_available",
            [](const shell::AppHandle& app, const shell::Invocation&) -> shell::Reply {
              auto ok = check_whisper_available(app);
              if (!ok) return fail(ok.error());
              return shell::reply_bool(*ok);
            });
  table.add("get_model_info",
            [](const shell::AppHandle& app, const shell::Invocation&) -> shell::Reply {
              auto info = get_model_info(app);
              if (!info) return fail(info.error());
              return model_info_to_json(*info);
            });
  table.add("transcribe_file",
            [](const shell::AppHandle& app, const shell::Invocation& call) -> shell::Reply {
              auto path = shell::required_arg(call, "filePath", &shell::read_text);
              if (!path) return fail(path.error());
              auto text = transcribe_file(app, *path);
              if (!text) return fail(text.error());
              return shell::reply_text(*text);
            });
}

}  // namespace pelmor::whisper
