/*
 * Registers the three speech commands with the shell's command table. check_whisper_available and
 * get_model_info answer at once from file checks, while transcribe_file runs in turn on the
 * transcription queue. ModelInfo is described field by field so that get_model_info can return it
 * as a JSON record.
 */
#include "whisper/commands.hpp"

#include <type_traits>

#include "foundation/json_record.hpp"
#include "whisper/tool_paths.hpp"
#include "whisper/transcribe.hpp"

namespace pelmor::whisper {

// The keys given here are the names that ModelInfo's fields carry in the JSON reply.
static constexpr auto record_fields(std::type_identity<ModelInfo>) {
  using R = ModelInfo;
  return foundation::describe<R>(
      "struct ModelInfo", foundation::field("name", &R::name), foundation::field("path", &R::path),
      foundation::field("size", &R::size), foundation::field("available", &R::available));
}

// A function-local static is built on first use, and the language makes that safe across threads,
// so every caller gets the same queue.
shell::SerialQueue& transcription_queue() {
  static shell::SerialQueue queue(shell::Turns::on_own_thread);
  return queue;
}

void register_whisper_commands(shell::CommandTable& table) {
  table.add("check_whisper_available",
            [](const shell::AppHandle& app, const shell::Invocation&) -> shell::Reply {
              PELMOR_TRY(ok, check_whisper_available(app));
              return shell::reply_bool(*ok);
            });
  table.add("get_model_info",
            [](const shell::AppHandle& app, const shell::Invocation&) -> shell::Reply {
              PELMOR_TRY(info, get_model_info(app));
              return foundation::record_json(*info);
            });
  // filePath must be present and readable as text; otherwise the call fails before the tool is
  // touched.
  table.add_in_turn("transcribe_file", transcription_queue(),
                    [](const shell::AppHandle& app, const shell::Invocation& call) -> shell::Reply {
                      PELMOR_TRY(path,
                                 shell::required_arg(call, "filePath", &foundation::read_text));
                      PELMOR_TRY(text, transcribe_file(app, *path));
                      return shell::reply_text(*text);
                    });
}

}  // namespace pelmor::whisper
