#include "lib/invoke_handler.hpp"

#include "lib/command_set.hpp"

namespace pelmor {

const shell::CommandTable& command_table() {
  static const shell::CommandTable table = make_command_table();
  return table;
}

bool invoke_handler(const shell::CommandTable& table, const shell::AppHandle& app,
                    shell::Invocation& call) {
  const shell::CommandBody* body = table.find(call.command);
  if (!body) return false;
  app.spawn([body, &app, call = std::move(call)]() mutable {
    shell::answer_call(call, [&] { return (*body)(app, call); });
  });
  return true;
}

bool invoke_handler(const shell::AppHandle& app, shell::Invocation& call) {
  return invoke_handler(command_table(), app, call);
}

}  // namespace pelmor
