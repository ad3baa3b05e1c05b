#pragma once
// The program's own commands by exact name.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/invocation.hpp"

namespace pelmor::shell {

// Decodes its arguments from the call, runs the body and gives the JSON reply text.
using CommandBody = std::function<Reply(const AppHandle&, const Invocation&)>;

class CommandTable {
 public:
  void add(std::string name, CommandBody body);
  // Exact, case-sensitive match; null when the name is not in the table.
  const CommandBody* find(std::string_view name) const;
  std::size_t size() const { return bodies_.size(); }

 private:
  std::map<std::string, CommandBody, std::less<>> bodies_;
};

// "Command NAME not found"
std::string command_not_found(std::string_view name);

}  // namespace pelmor::shell
