#include "shell/invocation.hpp"

namespace pelmor::shell {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += detail;
  return out;
}

}  // namespace pelmor::shell
