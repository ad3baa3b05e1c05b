/*
 * Looks a command up by exact name and chooses where it runs: inline on the calling thread, as a
 * quick answer tried first, on the command's own queue, or on the app's pool. A quick answer that
 * is empty or throws falls through to the pool.
 */
#include "lib/invoke_handler.hpp"

#include <exception>
#include <string>

#include "foundation/log_line.hpp"
#include "lib/command_set.hpp"

namespace pelmor {

const shell::CommandTable& command_table() {
  // As a function-local static, the table is built on first use, and that initialisation is
  // thread-safe.
  static const shell::CommandTable table = make_command_table();
  return table;
}

bool invoke_handler(const shell::CommandTable& table, const shell::AppHandle& app,
                    shell::Invocation& call) {
  const shell::Command* command = table.lookup(call.command);
  if (!command) return false;
  const shell::CommandBody* body = &command->body;
  if (command->runs == shell::Runs::inline_on_main) {
    // Declared never to block: answered here, on the thread the message arrived on.
    shell::answer_call(call, [&] { return (*body)(app, call); });
    return true;
  }
  // An empty or failed quick answer reaches the spawn at the end, because quick_else_pool is not
  // in_turn.
  if (command->runs == shell::Runs::quick_else_pool) {
    std::optional<shell::Reply> quick;
    try {
      quick = command->quick(app, call);
    } catch (const std::exception& e) {
      // The body then does the work and reports its own failure; what was dropped is said.
      foundation::log_line("[invoke] " + call.command + ": the quick answer failed (" + e.what() +
                           "); the command runs in full");
    } catch (...) {
      foundation::log_line("[invoke] " + call.command +
                           ": the quick answer failed; the command runs in full");
    }
    if (quick) {
      call.respond(std::move(*quick));
      return true;
    }
  }
  if (command->runs == shell::Runs::in_turn) {
    // The call is moved into the task, so after a true return the caller's invocation is
    // moved-from.
    command->queue->post(app, [body, &app, call = std::move(call)]() mutable {
      shell::answer_call(call, [&] { return (*body)(app, call); });
    });
    return true;
  }
  app.spawn([body, &app, call = std::move(call)]() mutable {
    shell::answer_call(call, [&] { return (*body)(app, call); });
  });
  return true;
}

bool invoke_handler(const shell::AppHandle& app, shell::Invocation& call) {
  return invoke_handler(command_table(), app, call);
}

}  // namespace pelmor
