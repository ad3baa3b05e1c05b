#include "shell/command_table.hpp"

namespace pelmor::shell {

void CommandTable::add(std::string name, CommandBody body) { bodies_[std::move(name)] = std::move(body); }

const CommandBody* CommandTable::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace pelmor::shell
