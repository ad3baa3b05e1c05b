#pragma once
// The program's start: assembles the shell, builds the configuration on its own thread and
// hands the main thread to the event loop.

namespace pelmor {

// Never returns; every start-up failure ends the process with exit code 101.
[[noreturn]] void run(int argc, char** argv);

}  // namespace pelmor
