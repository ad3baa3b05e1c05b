#pragma once
// Work that must happen before the program ends on its own (stopping child processes).
#include <functional>

namespace pelmor::shell {

void add_quit_hook(std::function<void()> hook);
// Stops every child process, then runs every hook once, in the order they were added; later calls
// do nothing but wait until the first call's hooks have finished.
void run_quit_hooks();

}  // namespace pelmor::shell
