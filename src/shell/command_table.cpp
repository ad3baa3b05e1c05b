/*
 * Registers command bodies by name together with how each one runs, and answers lookups for the
 * dispatcher. Registering a name again replaces the earlier entry, run mode included.
 */
#include "shell/command_table.hpp"

namespace pelmor::shell {

void CommandTable::add(std::string name, CommandBody body) {
  commands_[std::move(name)] = Command{std::move(body), Runs::on_pool, {}};
}

void CommandTable::add_inline(std::string name, CommandBody body) {
  commands_[std::move(name)] = Command{std::move(body), Runs::inline_on_main, {}};
}

void CommandTable::add_with_quick_answer(std::string name, QuickAnswer quick, CommandBody body) {
  commands_[std::move(name)] = Command{std::move(body), Runs::quick_else_pool, std::move(quick)};
}

void CommandTable::add_in_turn(std::string name, SerialQueue& queue, CommandBody body) {
  // Only a pointer to queue is kept, so the queue must outlive the table.
  commands_[std::move(name)] = Command{std::move(body), Runs::in_turn, {}, &queue};
}

const Command* CommandTable::lookup(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

// Gives just the body, without the run mode or queue.
const CommandBody* CommandTable::find(std::string_view name) const {
  const Command* command = lookup(name);
  return command ? &command->body : nullptr;
}

// Only inline and quick-answer commands qualify, since pool and in-turn ones may wait and hold up
// others sent in the same message.
std::vector<std::string> CommandTable::answered_at_once() const {
  std::vector<std::string> names;
  for (const auto& [name, command] : commands_)
    if (command.runs == Runs::inline_on_main || command.runs == Runs::quick_else_pool)
      names.push_back(name);
  return names;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace pelmor::shell
