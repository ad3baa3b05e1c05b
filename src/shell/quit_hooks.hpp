#pragma once
// Work that must happen before the program ends on its own (stopping child processes).
#include <functional>

namespace pelmor::shell {

void add_quit_hook(std::function<void()> hook);
// Stops every child process, then runs every hook once, in the order they were added; later calls
// do nothing but wait until the first call's hooks have finished.
void run_quit_hooks();

// Tests only: forgets that the hooks ran and that children were stopped, so that one test process
// can quit more than once. The program never calls it.
void reset_quit_for_tests();

}  // namespace pelmor::shell
