#pragma once
// The program's own commands by exact name.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"
#include "shell/serial_queue.hpp"

namespace pelmor::shell {

// Decodes its arguments from the call, runs the body and gives the JSON reply text.
using CommandBody = std::function<Reply(const AppHandle&, const Invocation&)>;

// Where a body runs. Bodies run on the worker pool, because they may block on files, SQLite,
// child processes and dialogs. A body that can never block (no file, database, dialog or process
// work, no waiting on the main thread: it only decodes its arguments and answers from values in
// memory) may be declared inline: it then runs on the main thread as the message arrives and
// answers without the two thread hops. Inline is a promise about the body, so it is declared only
// through add_inline, never inferred; a body that could block must stay on the pool, or the
// window freezes while it waits. A body that usually repeats an answer it already has can give a
// quick answer as well: tried on the main thread first, and when it has nothing the body runs on
// the pool as usual. Bodies that wait for one resource (the database, the speech tool) take turns
// in its queue, so that while it is held they wait there and leave the pool to the other
// commands; a queue whose turns last minutes runs them on a thread of its own (see Turns).
enum class Runs { on_pool, inline_on_main, quick_else_pool, in_turn };

// The reply when it is at hand without blocking (a value kept in memory, checked against at most
// a stat of a local file); nothing when the body has to do the work.
using QuickAnswer = std::function<std::optional<Reply>(const AppHandle&, const Invocation&)>;

struct Command {
  CommandBody body;
  Runs runs = Runs::on_pool;
  QuickAnswer quick;
  SerialQueue* queue = nullptr;  // for in_turn; lives as long as the table
};

class CommandTable {
 public:
  // A body that may block: it runs on a worker of the pool.
  void add(std::string name, CommandBody body);
  // A body that never blocks (see Runs): it runs on the main thread.
  void add_inline(std::string name, CommandBody body);
  // A body that may block, with a quick answer tried first on the main thread.
  void add_with_quick_answer(std::string name, QuickAnswer quick, CommandBody body);
  // A body that runs in its turn in queue, on the pool or the queue's own thread (see Runs).
  void add_in_turn(std::string name, SerialQueue& queue, CommandBody body);
  // Exact, case-sensitive match; null when the name is not in the table.
  const Command* lookup(std::string_view name) const;
  const CommandBody* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  // The names of the commands answered on the main thread as their message arrives (inline, or
  // with a quick answer that usually answers).
  std::vector<std::string> answered_at_once() const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// "Command NAME not found"
std::string command_not_found(std::string_view name);

}  // namespace pelmor::shell
