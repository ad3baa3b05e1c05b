#pragma once
// The desktop's sound settings, where the microphone is chosen and unmuted: the first program of
// a short list of known ones that PATH has, started without a shell.
#include <string>
#include <vector>

#include "foundation/result.hpp"

namespace pelmor::permissions {

struct SoundSettingsProgram {
  std::string program;  // a bare name, found through PATH
  std::vector<std::string> args;
};

// In the order tried: the desktops' own settings first, the plain mixer last.
const std::vector<SoundSettingsProgram>& sound_settings_programs();

// Starts the first one found; the child is reaped aside. Error: that none was found (naming
// those looked for), or why the one found did not start.
Status open_sound_settings();

}  // namespace pelmor::permissions
