// The real live tool against a private sound server whose default source is a sine wave, with a
// generated model that makes it print one sentence.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/child_process.hpp"
#include "speech_fixture.hpp"
#include "whisper_stream/commands.hpp"
#include "whisper_stream/live_stream.hpp"

namespace pelmor::testing {
namespace {

// command -v exits with 0 only when the shell finds the name; its output is discarded.
bool on_path(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct RealLiveStream : ::testing::Test {
  FakeApp app;
  shell::CommandTable table;
  // Owns the sound server process, which TearDown ends with kill_and_wait.
  foundation::ChildProcess server;

  void SetUp() override {
    if (!on_path("pulseaudio") || !on_path("pactl"))
      GTEST_SKIP() << "pulseaudio or pactl is not installed";
    if (!std::filesystem::exists(real_tools() / "whisper-stream"))
      GTEST_SKIP() << "whisper-stream not built: run scripts/setup (looked in " << real_tools()
                   << ")";
    auto socket = app.root / "pulse.sock";
    // Runs pulseaudio in the foreground with no pid file and no idle exit. It loads a null sink, a
    // 16 kHz sine source and an anonymous unix socket under the test's root, and its three
    // standard streams go to the null device.
    auto started = foundation::ChildProcess::spawn(
        "pulseaudio",
        {"-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--disallow-exit",
         "--use-pid-file=no", "-L", "module-null-sink", "-L", "module-sine-source rate=16000", "-L",
         "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()},
        {foundation::Stream::null_device, foundation::Stream::null_device,
         foundation::Stream::null_device, true});
    ASSERT_TRUE(started.has_value()) << started.error();
    server = std::move(*started);
    ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    // The server comes up asynchronously, so the test polls until pactl can reach it.
    ASSERT_TRUE(eventually([] { return std::system("pactl info >/dev/null 2>&1") == 0; }))
        << "the private sound server did not come up";
    // With the sine source as default input, the tool records the tone.
    ASSERT_EQ(std::system("pactl set-default-source sine_input && pactl set-default-sink null"), 0);

    whisper_stream::register_whisper_stream_commands(table);
    install_real_tool(app, "whisper-stream");
    ASSERT_TRUE(make_model(model_file(app), " Hello there"));
  }

  void TearDown() override {
    (void)whisper_stream::stop_live_stream();
    whisper_stream::wait_for_stream_readers();
    ::unsetenv("PULSE_SERVER");
    server.kill_and_wait();
  }
};

TEST_F(RealLiveStream, StreamsTheRecognisedSentence) {
  ASSERT_EQ(call(table, app, "start_live_stream"), shell::Reply("null"));
  auto chunks = [&] {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : app.events())
      if (e.name == "whisper-stream-chunk")
        out.push_back(nlohmann::ordered_json::parse(e.payload_json));
    return out;
  };
  // The real tool needs time to load the model and hear audio, hence the 30 s wait.
  ASSERT_TRUE(eventually([&] { return chunks().size() >= 2; }, std::chrono::seconds(30)));
  auto got = chunks();
  // One chunk per line, the terminal's last state of each; repeated text merges away.
  EXPECT_EQ(got[0].dump(),
            R"({"text":"Hello there","accumulated":"Hello there","latest_words":"Hello there"})");
  // The second chunk repeats the sentence, and merging leaves the accumulated text unchanged.
  EXPECT_EQ(got[1]["text"], "Hello there");
  EXPECT_EQ(got[1]["accumulated"], "Hello there");
  EXPECT_EQ(call(table, app, "stop_live_stream"), shell::Reply("\"Hello there\""));
}

}  // namespace
}  // namespace pelmor::testing
