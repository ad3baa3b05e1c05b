/*
 * Exercises the play_audio_file and stop_audio_playback commands against a shell script named
 * paplay that is put first on PATH. The script writes its arguments to args-<pid>, appends its pid
 * to the pids file, then sleeps for 30 seconds. The fixture registers the audio commands in its
 * own table, and players() reads the pids file so cases can probe those processes with alive().
 * TearDown stops any playback and restores PATH, so each case starts with no player running. The
 * last three cases also start the live tool through a script in the tool folder, then check that
 * quit hooks, a departing page and an already begun quit each end or refuse both processes.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>

#include "audio/audio.hpp"
#include "audio/commands.hpp"
#include "shell/page_work.hpp"
#include "shell/quit_hooks.hpp"
#include "speech_fixture.hpp"
#include "whisper_stream/commands.hpp"
#include "whisper_stream/live_stream.hpp"

namespace pelmor::testing {
namespace {

// A stand-in player found through PATH: it records its arguments and pid, then plays for a while.
struct Playback : ::testing::Test {
  FakeApp app;
  shell::CommandTable table;
  std::filesystem::path bin = app.root / "bin";
  // PATH is saved before SetUp prepends bin, so TearDown can put it back; an unset PATH is saved
  // and later restored as the empty string.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::filesystem::path sound = app.root / "sound.wav";

  void SetUp() override {
    audio::register_audio_commands(table);
    // The script's $$ is its own pid, and exec keeps that pid for sleep, so the pid in the pids
    // file is the very process that alive() checks later. Each run also writes its own args-<pid>
    // file, one argument per line.
    write_script(bin / "paplay", "printf '%s\\n' \"$@\" > '" + (app.root / "args").string() +
                                     "'-$$\necho $$ >> '" + (app.root / "pids").string() +
                                     "'\nexec sleep 30\n");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    // Only the file's existence matters here, since the script never reads it.
    write_file(sound, "RIFF");
  }
  void TearDown() override {
    (void)audio::stop_current_playback();
    ::setenv("PATH", old_path.c_str(), 1);
    // The quit cases leave the process quitting; the next case starts from one that is not.
    shell::reset_quit_for_tests();
  }

  // Waits until at least n pids are listed, then returns every listed pid in start order. If the
  // wait times out, the vector can hold fewer than n, which is why callers check its size.
  std::vector<pid_t> players(std::size_t n) {
    std::vector<pid_t> out;
    eventually([&] { return lines_of(read_file(app.root / "pids")).size() >= n; });
    for (const auto& l : lines_of(read_file(app.root / "pids"))) out.push_back(std::stoi(l));
    return out;
  }
  shell::Reply play(const std::string& path) {
    return call(table, app, "play_audio_file", {{"filePath", path}});
  }
  // Signal 0 sends nothing and only tests whether the pid can still be signalled; an exited but
  // unreaped child still passes, so a false result means the player was also reaped.
  static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }
};

TEST_F(Playback, PlaysThroughThePlayerWithTheEndOfOptionsMarker) {
  // A file name starting with a dash could be read as an option, so the expected arguments put the
  // -- marker before the path.
  std::filesystem::path dashed = app.root / "-n.wav";
  write_file(dashed, "RIFF");
  ASSERT_EQ(play(dashed.string()), shell::Reply("null"));
  auto pids = players(1);
  ASSERT_EQ(pids.size(), 1u);
  // The shell creates the args file before printf fills it, so the case waits for content before
  // comparing.
  EXPECT_TRUE(eventually(
      [&] { return !read_file(app.root / ("args-" + std::to_string(pids[0]))).empty(); }));
  EXPECT_EQ(lines_of(read_file(app.root / ("args-" + std::to_string(pids[0])))),
            (std::vector<std::string>{"--", dashed.string()}));
}

TEST_F(Playback, ANewPlayStopsTheOldPlayerAndStopEndsIt) {
  ASSERT_EQ(play(sound.string()), shell::Reply("null"));
  auto first = players(1)[0];
  ASSERT_EQ(play(sound.string()), shell::Reply("null"));
  auto pids = players(2);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_FALSE(alive(first)) << "the first player is killed and reaped before the second plays";
  EXPECT_TRUE(alive(pids[1]));
  EXPECT_EQ(call(table, app, "stop_audio_playback"), shell::Reply("null"));
  EXPECT_FALSE(alive(pids[1]));
  EXPECT_EQ(call(table, app, "stop_audio_playback"), shell::Reply("null")) << "nothing playing";
}

TEST_F(Playback, MissingFileFailsAfterStoppingTheSound) {
  ASSERT_EQ(play(sound.string()), shell::Reply("null"));
  auto first = players(1)[0];
  // The missing file is reported only after the current sound is stopped, so this call fails and
  // the first player still dies.
  EXPECT_EQ(play("/no/such.wav"), shell::Reply(fail("Audio file not found: /no/such.wav")));
  EXPECT_FALSE(alive(first));
}

TEST_F(Playback, PlayerThatEndedByItselfStopsQuietly) {
  // The rewritten script exits at once with status 1, so the later stop finds a player that has
  // already ended.
  write_script(bin / "paplay", "exit 1\n");
  ASSERT_EQ(play(sound.string()), shell::Reply("null"));
  EXPECT_EQ(call(table, app, "stop_audio_playback"), shell::Reply("null"));
}

TEST_F(Playback, ThePageHearsOfAPlayerThatEndedByItselfOnly) {
  // This player ends by itself with status 0. The page should get exactly one playback-ended
  // event, whose payload is the file path encoded as a JSON string.
  write_script(bin / "paplay", "exit 0\n");
  ASSERT_EQ(play(sound.string()), shell::Reply("null"));
  ASSERT_TRUE(eventually([&] { return !app.events().empty(); }));
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, audio::kPlaybackEndedEvent);
  EXPECT_EQ(events[0].payload_json, foundation::Json(sound.string()).dump());
  EXPECT_EQ(call(table, app, "stop_audio_playback"), shell::Reply("null"));
  EXPECT_EQ(app.events().size(), 1u) << "stopping an ended player tells nothing more";
}

TEST_F(Playback, AStoppedOrReplacedPlayerIsNotReportedAsEnded) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"stopped",
       [&] { EXPECT_EQ(call(table, app, "stop_audio_playback"), shell::Reply("null")); }},
      {"replaced by a new play", [&] { EXPECT_EQ(play(sound.string()), shell::Reply("null")); }},
  };
  // Each case starts one play and ends it a different way; the stop_current_playback at the end of
  // the loop clears whatever the replacing play started, so the next case begins with nothing
  // playing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(play(sound.string()), shell::Reply("null"));
    c.end();
    // A stop returns once the old player's watcher is done, so any news of it is in by now.
    EXPECT_TRUE(app.events().empty());
    (void)audio::stop_current_playback();
  }
}

TEST_F(Playback, PlayerMissingFromPath) {
  ::setenv("PATH", app.root.c_str(), 1);
  // With PATH holding only the app root, no paplay can be found, and the system's text for the
  // failed spawn is passed through in the reply.
  EXPECT_EQ(play(sound.string()),
            shell::Reply(fail("Failed to play audio: No such file or directory")));
}

// Both processes are running before run_quit_hooks, so that one call must end both.
// wait_for_stream_readers then waits for the live tool's readers before the case ends.
TEST_F(Playback, QuitHooksStopThePlayerAndTheLiveTool) {
  shell::CommandTable all;
  audio::register_audio_commands(all);
  whisper_stream::register_whisper_stream_commands(all);
  write_file(model_file(app), "m");
  write_script(tool_dir(app) / "whisper-stream",
               "echo $$ > '" + (app.root / "tool").string() + "'\nexec sleep 30\n");
  ASSERT_EQ(call(all, app, "start_live_stream"), shell::Reply("null"));
  ASSERT_EQ(play(sound.string()), shell::Reply("null"));
  auto player = players(1)[0];
  ASSERT_TRUE(eventually([&] { return !read_file(app.root / "tool").empty(); }));
  pid_t tool = std::stoi(read_file(app.root / "tool"));
  shell::run_quit_hooks();
  EXPECT_FALSE(alive(player));
  EXPECT_FALSE(alive(tool));
  whisper_stream::wait_for_stream_readers();
}

// The sound and the live tool a page started end when that page goes, and only then; the gone page
// starts neither again.
TEST_F(Playback, ThePageThatAskedGoingStopsThePlayerAndTheLiveTool) {
  // Page work state is cleared at both ends of the case so that its page records cannot reach
  // other cases.
  shell::reset_page_work_for_tests();
  shell::CommandTable all;
  audio::register_audio_commands(all);
  whisper_stream::register_whisper_stream_commands(all);
  write_file(model_file(app), "m");
  write_script(tool_dir(app) / "whisper-stream",
               "echo $$ > '" + (app.root / "tool").string() + "'\nexec sleep 30\n");
  auto run_here = [](std::function<void()> work) { work(); };
  // The 5 passed with these calls is what page_replaced({"main", 5}) matches later; neither main 4
  // nor record-button 5 matches it.
  ASSERT_EQ(call(all, app, "start_live_stream", {}, 5), shell::Reply("null"));
  ASSERT_EQ(call(all, app, "play_audio_file", {{"filePath", sound.string()}}, 5),
            shell::Reply("null"));
  auto player = players(1)[0];
  ASSERT_TRUE(eventually([&] { return !read_file(app.root / "tool").empty(); }));
  pid_t tool = std::stoi(read_file(app.root / "tool"));

  // run_here runs each piece of page work inline, so any stop is already done when page_replaced
  // returns and the alive checks can follow at once.
  shell::page_replaced({"main", 4}, std::nullopt, run_here);
  shell::page_replaced({"record-button", 5}, std::nullopt, run_here);
  EXPECT_TRUE(alive(player)) << "an earlier page, or another window's, leaves it playing";
  EXPECT_TRUE(alive(tool));

  shell::page_replaced({"main", 5}, std::nullopt, run_here);
  EXPECT_FALSE(alive(player));
  EXPECT_FALSE(alive(tool));
  // Once the page is gone, the stream counts as not running, and new calls tagged with that page
  // are refused instead of starting processes.
  EXPECT_EQ(call(all, app, "stop_live_stream", {}, 6), shell::Reply(fail("No stream running")));
  EXPECT_EQ(call(all, app, "play_audio_file", {{"filePath", sound.string()}}, 5),
            shell::Reply(fail("The page that asked to play is gone")));
  EXPECT_EQ(call(all, app, "start_live_stream", {}, 5),
            shell::Reply(fail("The page that asked for a live stream is gone")));
  whisper_stream::wait_for_stream_readers();
  shell::reset_page_work_for_tests();
}

// A play or a live stream asked for while the program quits must not leave a process behind.
TEST_F(Playback, NothingStartsOnceQuittingHasBegun) {
  shell::CommandTable all;
  audio::register_audio_commands(all);
  whisper_stream::register_whisper_stream_commands(all);
  write_file(model_file(app), "m");
  write_script(tool_dir(app) / "whisper-stream",
               "echo $$ > '" + (app.root / "tool").string() + "'\nexec sleep 30\n");
  // Quitting begins before any command runs, so both starts must be refused; the empty pids and
  // tool files show that neither script ran.
  shell::run_quit_hooks();
  EXPECT_EQ(play(sound.string()),
            shell::Reply(fail("Failed to play audio: the program is quitting")));
  EXPECT_EQ(call(all, app, "start_live_stream"),
            shell::Reply(fail("Failed to start whisper-stream: the program is quitting")));
  EXPECT_EQ(call(all, app, "stop_live_stream"), shell::Reply(fail("No stream running")));
  EXPECT_EQ(read_file(app.root / "pids"), "") << "no player ran";
  EXPECT_EQ(read_file(app.root / "tool"), "") << "no live tool ran";
}

}  // namespace
}  // namespace pelmor::testing
