#pragma once
// The one command handler: exact name -> a task on the worker pool that decodes, runs, answers;
// a body the table declares inline is run and answered at once, on the calling (main) thread.
#include "shell/app_handle.hpp"
#include "shell/command_table.hpp"
#include "shell/invocation.hpp"

namespace pelmor {

// The program's table, built once.
const shell::CommandTable& command_table();

// Takes the invocation (moving it into a task, or answering it inline) when its name is in the
// table; otherwise leaves it untouched and returns false, and the shell answers "Command NAME not
// found".
bool invoke_handler(const shell::CommandTable& table, const shell::AppHandle& app,
                    shell::Invocation& call);
bool invoke_handler(const shell::AppHandle& app, shell::Invocation& call);

}  // namespace pelmor
