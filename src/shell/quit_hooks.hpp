#pragma once
// Work that must happen before the program ends on its own (stopping child processes).
#include <functional>

namespace pelmor::shell {

void add_quit_hook(std::function<void()> hook);
// The same, for a module whose set-up may run more than once (tests build the command table
// anew): a hook under a key already in the list is not added again.
void add_quit_hook_once(const void* key, std::function<void()> hook);
// Stops every child process, then runs every hook once, in the order they were added; later calls
// do nothing but wait until the first call's hooks have finished.
void run_quit_hooks();

// Tests only: forgets that the hooks ran, every hook and that children were stopped, so that one
// test process can quit more than once; a module's keyed hook comes back with its next set-up.
// The program never calls it.
void reset_quit_for_tests();

}  // namespace pelmor::shell
