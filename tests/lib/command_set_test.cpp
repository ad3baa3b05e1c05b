/*
 * Checks that make_command_table carries exactly the command names the page calls by, no more and
 * no fewer, and that a name differing from a real one only by case, punctuation or a trailing
 * character is answered with the "Command NAME not found" error. The first test looks names up in
 * the table directly; the second runs them through the call helper against a FakeApp and reads the
 * reply's error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_app.hpp"
#include "lib/command_set.hpp"

namespace {

// The names the page calls by; a name missing here would answer "Command NAME not found".
const std::vector<std::string> kCommands = {"focus_main_window",
                                            "create_record_button_window",
                                            "update_tray_icon",
                                            "get_settings",
                                            "set_settings",
                                            "get_keybinds",
                                            "set_keybind",
                                            "check_all_permissions",
                                            "check_microphone_permission",
                                            "request_microphone_permission",
                                            "open_microphone_settings",
                                            "check_accessibility_permission",
                                            "request_accessibility_permission",
                                            "add_transcription",
                                            "get_transcription",
                                            "get_transcriptions",
                                            "update_transcription",
                                            "delete_transcription",
                                            "get_transcription_stats",
                                            "get_transcription_count",
                                            "create_song",
                                            "get_songs",
                                            "get_song",
                                            "update_song",
                                            "delete_song",
                                            "get_song_history",
                                            "export_transcriptions_csv",
                                            "check_whisper_available",
                                            "check_stream_available",
                                            "get_model_info",
                                            "transcribe_file",
                                            "start_live_stream",
                                            "stop_live_stream",
                                            "save_audio_to_temp",
                                            "delete_temp_audio",
                                            "play_audio_file",
                                            "stop_audio_playback",
                                            "take_page_notice"};

TEST(CommandSet, HoldsEveryCommandByItsExactName) {
  auto table = pelmor::make_command_table();
  // find returns a null pointer for a name the table does not hold, so each listed name must give
  // something else.
  for (const auto& name : kCommands) EXPECT_NE(table.find(name), nullptr) << name;
  // Since every listed name was found, an equal size means the table carries no command outside
  // the list; a command added to the table has to be added to kCommands as well.
  EXPECT_EQ(table.size(), kCommands.size()) << "a command the page does not know about";
}

TEST(CommandSet, NearMissesAreNotFound) {
  auto table = pelmor::make_command_table();
  pelmor::testing::FakeApp app;
  // Each near miss is get_songs or get_song with different case, a trailing space, a hyphen or a
  // trailing underscore; lookup is by exact name, with no folding or trimming.
  for (const char* name : {"get_Songs", "get_songs ", "get-songs", "GET_SONGS", "get_song_"}) {
    auto reply = pelmor::testing::call(table, app, name);
    // A reply that converts to false holds an error, which is then read through error().
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error(), std::string("Command ") + name + " not found");
  }
}

}  // namespace
