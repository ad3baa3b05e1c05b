#pragma once
// Text helpers shared by the speech and audio modules: what the tools print is bytes, what
// crosses to the page is UTF-8.
#include "shell/log_line.hpp"
#include "shell/os_error.hpp"
#include "shell/unicode_text.hpp"

namespace pelmor::whisper {

// The UTF-8 and white-space rules, paths as text, the OS error texts and the log line are the
// shell core's, shared with the other modules.
using shell::is_valid_utf8;
using shell::log_line;
using shell::os_error_text;
using shell::path_text;
using shell::trim_white_space;
using shell::utf8_lossy;

}  // namespace pelmor::whisper
