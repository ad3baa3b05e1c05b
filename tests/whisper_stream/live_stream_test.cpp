/*
 * Tests the live stream commands against a scripted whisper-stream that records its arguments and
 * pid, then by default prints whatever the test writes into a FIFO. Each line the tool prints may
 * become a whisper-stream-chunk event on the FakeApp, and stop replies with the accumulated text
 * as a JSON string. The running stream lives outside the fixture, so TearDown stops it and waits
 * for its readers before the next test.
 */
#include "whisper_stream/live_stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "speech_fixture.hpp"
#include "whisper_stream/commands.hpp"

namespace pelmor::testing {
namespace {

// The stand-in live tool records its arguments and its pid, then prints what the test writes
// into a FIFO.
struct LiveStream : ::testing::Test {
  FakeApp app;
  shell::CommandTable table;
  std::filesystem::path fifo = app.root / "lines.fifo";
  // Kept open for the whole test so the FIFO always has a writer, and cat sees no end of input
  // until TearDown closes it.
  int writer = -1;

  void SetUp() override {
    whisper_stream::register_whisper_stream_commands(table);
    write_file(model_file(app), "model");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read-write, so opening never waits for the tool and the tool never sees an early end.
    writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    stand_in("exec cat '" + fifo.string() + "'\n");
  }

  void TearDown() override {
    (void)whisper_stream::stop_live_stream();
    if (writer >= 0) ::close(writer);
    // Runs after the stop and the close, so no reader outlives this test into the next one.
    whisper_stream::wait_for_stream_readers();
  }

  void stand_in(const std::string& tail) {
    write_script(tool_dir(app) / "whisper-stream",
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                     (app.root / "args.txt").string() + "'\necho $$ > '" +
                     (app.root / "pid").string() + "'\n" + tail);
  }

  void say(const std::string& text) {
    ASSERT_EQ(::write(writer, text.data(), text.size()), (ssize_t)text.size());
  }

  std::vector<nlohmann::ordered_json> chunks() {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : app.events())
      if (e.name == "whisper-stream-chunk")
        out.push_back(nlohmann::ordered_json::parse(e.payload_json));
    return out;
  }

  bool wait_chunks(std::size_t n) {
    return eventually([&] { return chunks().size() >= n; });
  }

  pid_t tool_pid() {
    pid_t pid = 0;
    // The "0" prefix makes an empty or unwritten pid file parse as 0 instead of throwing.
    eventually([&] { return std::stoi("0" + read_file(app.root / "pid")) > 0; });
    pid = std::stoi("0" + read_file(app.root / "pid"));
    return pid;
  }

  shell::Reply run(const char* name) { return call(table, app, name); }
};

TEST_F(LiveStream, StartsTheToolWithTheLiveCommandLine) {
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  tool_pid();
  std::vector<std::string> expected = {"-m",           model_file(app).string(),
                                       "--step",       "1500",
                                       "--length",     "5000",
                                       "--keep",       "200",
                                       "--vad-thold",  "0.6",
                                       "--max-tokens", "24",
                                       "-bs",          "1",
                                       "-nf",          "--keep-context"};
  EXPECT_EQ(lines_of(read_file(app.root / "args.txt")), expected);
}

TEST_F(LiveStream, LinesBecomeCleanedMergedChunks) {
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  std::string pad(100, ' ');
  say("[Start speaking]\n");
  // Returns and erase codes redraw the line in place. Only the text after the last return counts,
  // so "hello wor" never becomes a chunk.
  say("\x1b[2K\r" + pad + "\x1b[2K\r hello wor\x1b[2K\r" + pad + "\x1b[2K\r hello world\n");
  say("[BLANK_AUDIO]\n");
  say("bad \xFF line\n");
  say(" world again\r\n");
  say("(music)\n");
  say("\x1b[2K\x1b[0G one more time\n");
  // The banner, the tags and the line with an invalid byte give no chunk, so seven writes yield
  // three. "world again" overlaps "hello world" and merges into "hello world again".
  ASSERT_TRUE(wait_chunks(3));
  auto got = chunks();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].dump(),
            R"({"text":"hello world","accumulated":"hello world","latest_words":"hello world"})");
  EXPECT_EQ(
      got[1].dump(),
      R"({"text":"world again","accumulated":"hello world again","latest_words":"hello world again"})");
  EXPECT_EQ(got[2]["accumulated"], "hello world again one more time");
  // latest_words holds the last three words of the accumulated text.
  EXPECT_EQ(got[2]["latest_words"], "one more time");
  EXPECT_EQ(run("stop_live_stream"), shell::Reply("\"hello world again one more time\""));
}

TEST_F(LiveStream, StartAndStopRules) {
  EXPECT_EQ(run("stop_live_stream"), shell::Reply(fail("No stream running")));
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  pid_t first = tool_pid();
  EXPECT_EQ(run("start_live_stream"), shell::Reply(fail("Stream already running")));
  // Signal 0 only tests that the pid still exists.
  EXPECT_EQ(::kill(first, 0), 0) << "the running tool must be left alone";
  EXPECT_EQ(run("stop_live_stream"), shell::Reply("\"\""));
  // kill fails here, so the pid is gone and not a zombie: stop also reaped the tool.
  EXPECT_NE(::kill(first, 0), 0) << "stop reaps the tool";
  EXPECT_EQ(run("stop_live_stream"), shell::Reply(fail("No stream running")));
}

TEST_F(LiveStream, ToolThatIgnoresPoliteSignalsStillStops) {
  // The script ignores TERM, INT and HUP, yet stop must still end it.
  stand_in("trap '' TERM INT HUP\nwhile :; do sleep 1; done\n");
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  pid_t pid = tool_pid();
  EXPECT_EQ(run("stop_live_stream"), shell::Reply("\"\""));
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(LiveStream, ToolThatEndsByItselfKeepsTheStreamUntilStop) {
  stand_in("echo ' early words'\nexit 0\n");
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  ASSERT_TRUE(wait_chunks(1));
  // Even after the tool exits and its reader finishes, the stream still counts as running. A
  // second start fails, and stop returns the text with no error event.
  whisper_stream::wait_for_stream_readers();
  EXPECT_EQ(run("start_live_stream"), shell::Reply(fail("Stream already running")));
  EXPECT_EQ(run("stop_live_stream"), shell::Reply("\"early words\""));
  for (const auto& e : app.events()) EXPECT_NE(e.name, "whisper-stream-error");
}

TEST_F(LiveStream, FloodingToolStillStops) {
  stand_in("exec yes ' la la'\n");
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  // yes prints without pause, so stop must work while output floods in, and the chunk count must
  // not grow afterwards.
  ASSERT_TRUE(wait_chunks(100));
  EXPECT_EQ(run("stop_live_stream"), shell::Reply("\"la la\""));
  whisper_stream::wait_for_stream_readers();
  std::size_t after = chunks().size();
  EXPECT_EQ(run("stop_live_stream"), shell::Reply(fail("No stream running")));
  EXPECT_EQ(chunks().size(), after) << "nothing arrives once the reader has ended";
}

TEST_F(LiveStream, QuickRestartsGiveEachStreamOnlyItsOwnText) {
  // Each tool prints its own number; a line of an earlier tool must never count for a later one.
  std::string counter = (app.root / "n").string();
  // Each start bumps a counter, so tool i prints "word" and i; a reply with any other number would
  // be an earlier tool's line.
  stand_in("n=$(cat '" + counter + "' 2>/dev/null || echo 0); echo $((n+1)) > '" + counter +
           "'\nexec yes \" word$n\"\n");
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
    ASSERT_TRUE(eventually([&] {
      if (!std::filesystem::exists(counter)) return false;
      // One read, parsed without throwing: the stand-in may be rewriting the file meanwhile.
      auto content = read_file(counter);
      return lines_of(content).size() == 1 && std::atoi(content.c_str()) == i + 1;
    }));
    auto text = run("stop_live_stream");
    ASSERT_TRUE(text.has_value());
    // An empty reply is allowed, since stop may come before the first line arrives.
    EXPECT_TRUE(*text == "\"\"" || *text == "\"word" + std::to_string(i) + "\"") << *text;
  }
}

TEST_F(LiveStream, LastLineWithoutLineBreakCounts) {
  stand_in("printf ' tail end'\n");
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  ASSERT_TRUE(wait_chunks(1));
  EXPECT_EQ(chunks()[0]["text"], "tail end");
}

TEST_F(LiveStream, LateLineOfAStoppedToolNeverReachesTheNextStream) {
  // The first tool leaves a helper that holds its output open and writes after the stop.
  std::string marker = (app.root / "second").string();
  // The first run leaves a background child that prints a line after 0.5 s. The second run, seeing
  // the marker, reads the FIFO like the default script.
  stand_in("if [ -e '" + marker + "' ]; then exec cat '" + fifo.string() + "'; fi\ntouch '" +
           marker + "'\n(sleep 0.5; echo ' late line') &\nexec sleep 30\n");
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  tool_pid();
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
  ASSERT_EQ(run("stop_live_stream"), shell::Reply("\"\""));
  ASSERT_EQ(run("start_live_stream"), shell::Reply("null"));
  // The old reader ends once the helper has written and closed its copy of the pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  say(" fresh\n");
  ASSERT_TRUE(wait_chunks(1));
  EXPECT_EQ(run("stop_live_stream"), shell::Reply("\"fresh\""));
  whisper_stream::wait_for_stream_readers();
  for (const auto& c : chunks()) EXPECT_EQ(c["text"], "fresh");
}

TEST_F(LiveStream, MissingPieces) {
  std::filesystem::remove(model_file(app));
  EXPECT_EQ(run("check_stream_available"), shell::Reply("false"));
  EXPECT_EQ(run("start_live_stream"),
            shell::Reply(fail("Whisper model not found at: " + model_file(app).string())));
  std::filesystem::remove(tool_dir(app) / "whisper-stream");
  EXPECT_EQ(run("start_live_stream"),
            shell::Reply(fail("Whisper stream binary not found at: " +
                              (tool_dir(app) / "whisper-stream").string())));
  // Neither presence failure sends an event, unlike the failed launch below.
  EXPECT_TRUE(app.events().empty());
  write_file(model_file(app), "m");
  stand_in("exit 0\n");
  EXPECT_EQ(run("check_stream_available"), shell::Reply("true"));
}

TEST_F(LiveStream, ToolThatCannotStartSendsTheErrorEvent) {
  write_file(tool_dir(app) / "whisper-stream", "not executable");
  ::chmod((tool_dir(app) / "whisper-stream").c_str(), 0644);
  EXPECT_EQ(run("start_live_stream"),
            shell::Reply(fail("Failed to start whisper-stream: Permission denied")));
  auto events = app.events();
  // The failed start shows up both in the reply and as exactly one error event, and it leaves no
  // stream for stop.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "whisper-stream-error");
  EXPECT_EQ(events[0].payload_json,
            R"({"message":"Failed to start whisper-stream: Permission denied"})");
  EXPECT_EQ(run("stop_live_stream"), shell::Reply(fail("No stream running")));
}

struct NoResources : FakeApp {
  Result<std::filesystem::path> resource_dir() const override { return fail("unknown path"); }
};

TEST(LiveStreamPaths, ResourceFolderUnavailable) {
  NoResources app;
  shell::CommandTable table;
  whisper_stream::register_whisper_stream_commands(table);
  // Both commands pass the resource folder's error through unchanged.
  EXPECT_EQ(call(table, app, "check_stream_available"), shell::Reply(fail("unknown path")));
  EXPECT_EQ(call(table, app, "start_live_stream"), shell::Reply(fail("unknown path")));
}

}  // namespace
}  // namespace pelmor::testing
