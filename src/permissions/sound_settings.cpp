/*
 * Opens the desktop's sound settings by trying the known programs in their listed order, each
 * found through PATH with all three streams on the null device. The first one that starts is left
 * running, and a detached thread waits for it to end. Programs that are missing or not runnable
 * are skipped, and any other start failure ends the search at once.
 */
#include "permissions/sound_settings.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/child_process.hpp"
#include "foundation/os_error.hpp"

namespace pelmor::permissions {

const std::vector<SoundSettingsProgram>& sound_settings_programs() {
  static const std::vector<SoundSettingsProgram> programs = {
      {"gnome-control-center", {"sound"}}, {"systemsettings", {"kcm_pulseaudio"}},
      {"cinnamon-settings", {"sound"}},    {"mate-volume-control", {}},
      {"pavucontrol", {"--tab=4"}},  // its input devices
  };
  return programs;
}

Status open_sound_settings() {
  std::string looked_for;
  for (const auto& candidate : sound_settings_programs()) {
    foundation::SpawnOptions options{.in = foundation::Stream::null_device,
                                     .out = foundation::Stream::null_device,
                                     .err = foundation::Stream::null_device,
                                     .search_path = true};
    auto child = foundation::ChildProcess::spawn(candidate.program, candidate.args, options);
    if (child) {
      // It stays open as long as the user wants it (or the program runs); reaped when it ends.
      std::thread([settings = std::move(*child)]() mutable { (void)settings.wait(); }).detach();
      return {};
    }
    // Failures are compared as error text. If only pavucontrol exists, the first four candidates
    // fail with ENOENT, and pavucontrol starts with --tab=4.
    if (child.error() != foundation::os_error_text(ENOENT) &&
        child.error() != foundation::os_error_text(EACCES))
      return fail("Failed to open the sound settings (" + candidate.program +
                  "): " + child.error());
    // Builds the comma-separated list of names for the final error, for example
    // "gnome-control-center, systemsettings".
    looked_for += (looked_for.empty() ? "" : ", ") + candidate.program;
  }
  return fail("No sound settings program was found (looked for " + looked_for +
              "); choose the microphone in your desktop's sound settings");
}

}  // namespace pelmor::permissions
