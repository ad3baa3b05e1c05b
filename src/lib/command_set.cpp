#include "lib/command_set.hpp"

// Each module adds its commands through one register function.

namespace pelmor {

shell::CommandTable make_command_table() {
  shell::CommandTable table;
  return table;
}

}  // namespace pelmor
