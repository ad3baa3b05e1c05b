/*
 * Tests transcribe_file, which runs the file tool on an audio path and replies with its cleaned
 * standard output as a JSON string. TranscribeFixture replaces whisper-cli with a shell script
 * that saves its arguments to args.txt, prints prepared output and error text, and exits with a
 * prepared code. Other tests write scripts that flood both pipes, crash, hang or read standard
 * input. RealTranscription installs the built tool with a generated model and skips when that tool
 * is absent.
 */
#include "whisper/transcribe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "speech_fixture.hpp"
#include "tone_wav.hpp"
#include "whisper/commands.hpp"

namespace pelmor::testing {
namespace {

// A stand-in file tool: records its arguments, prints prepared outputs, exits with a prepared code.
struct TranscribeFixture : ::testing::Test {
  FakeApp app;
  shell::CommandTable table;
  // The script writes one argument per line here, so lines_of can compare the exact argument list.
  std::filesystem::path args_file = app.root / "args.txt";

  void SetUp() override {
    whisper::register_whisper_commands(table);
    // A model exists from the start, so only the tool decides whether a call gets past the
    // presence checks.
    write_file(model_file(app), "model");
  }

  // Output and error text sit in files the script cats, so any bytes reach the pipes without shell
  // quoting.
  void stand_in(const std::string& out, const std::string& err, int code) {
    write_file(app.root / "out.txt", out);
    write_file(app.root / "err.txt", err);
    std::string r = app.root.string();
    write_script(tool_dir(app) / "whisper-cli",
                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file.string() +
                     "'\ncat '" + r + "/out.txt'\ncat '" + r + "/err.txt' >&2\nexit " +
                     std::to_string(code) + "\n");
  }

  shell::Reply transcribe(const std::string& path) {
    return call(table, app, "transcribe_file", {{"filePath", path}});
  }
};

TEST_F(TranscribeFixture, PassesTheExactCommandLine) {
  stand_in("hi", "", 0);
  // The apostrophe and space show that the path reaches the tool as one unquoted argument.
  ASSERT_EQ(transcribe("/rec/it's a file.wav"), shell::Reply("\"hi\""));
  std::vector<std::string> expected = {"-m",  model_file(app).string(),
                                       "-f",  "/rec/it's a file.wav",
                                       "-bs", "1",
                                       "-bo", "1",
                                       "-nf", "-l",
                                       "en",  "-nt"};
  EXPECT_EQ(lines_of(read_file(args_file)), expected);
}

// With exit code 0 the reply is standard output with the tool's tags removed and outer whitespace
// trimmed, inner line breaks kept. Any other code fails with standard error appended to a fixed
// prefix, even when that error text is empty. Invalid UTF-8 is replaced rather than failing the
// call.
TEST_F(TranscribeFixture, OutcomeFollowsExitCodeAndOutputs) {
  struct Case {
    std::string out, err;
    int code;
    shell::Reply expected;
  } cases[] = {
      {"\n Play a beat \n", "log", 0, "\"Play a beat\""},
      {"\n one\ntwo  \n", "", 0, "\"one\\ntwo\""},
      {" \n\t ", "", 0, "\"\""},
      {"bad \xFF byte", "", 0, "\"bad \xEF\xBF\xBD byte\""},
      // A silent recording: the tool's tags for no speech are no transcript.
      {"\n [BLANK_AUDIO]\n", "", 0, "\"\""},
      {" (music) Play a beat [ Silence ]\n", "", 0, "\"Play a beat\""},
      {"", "no such file\n", 2, fail("Whisper transcription failed: no such file\n")},
      {"", "", 3, fail("Whisper transcription failed: ")},
      {"x", "bad \xC3", 1, fail("Whisper transcription failed: bad \xEF\xBF\xBD")},
  };
  for (const auto& c : cases) {
    stand_in(c.out, c.err, c.code);
    EXPECT_EQ(transcribe("/a.wav"), c.expected) << c.out << "|" << c.err;
  }
}

TEST_F(TranscribeFixture, TheSpokenTextStaysOutOfTheLog) {
  // The log line's 18 bytes is the length of "Play a secret beat" after trimming, so only the size
  // is logged, never the words.
  stand_in("\n Play a secret beat \n", "tool log", 0);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(transcribe("/a.wav"), shell::Reply("\"Play a secret beat\""));
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_NE(log.find("[whisper] Transcription result: 18 bytes\n"), std::string::npos) << log;
}

TEST_F(TranscribeFixture, LargeOutputOnBothPipesDoesNotBlock) {
  // 2 MiB on each pipe, written alternately: reading one pipe to its end first would deadlock.
  write_script(tool_dir(app) / "whisper-cli",
               "i=0; while [ $i -lt 32 ]; do head -c 65536 /dev/zero | tr '\\0' a; head -c 65536 "
               "/dev/zero | tr "
               "'\\0' b >&2; i=$((i+1)); done\nexit 0\n");
  // 32 rounds of 65536 'a' bytes, plus the two quote marks of the JSON string, give 2097154 bytes;
  // the 'b' bytes on standard error do not enter the reply.
  auto reply = transcribe("/a.wav");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->size(), 32u * 65536u + 2u);
}

TEST_F(TranscribeFixture, CrashIsAFailureWithItsStandardError) {
  // The shell signals itself, so the tool ends by a signal rather than an exit code. That still
  // counts as a failure carrying its standard error.
  write_script(tool_dir(app) / "whisper-cli", "echo dying >&2\nkill -SEGV $$\n");
  EXPECT_EQ(transcribe("/a.wav"), shell::Reply(fail("Whisper transcription failed: dying\n")));
}

TEST_F(TranscribeFixture, StandardInputIsTheNullDevice) {
  write_script(tool_dir(app) / "whisper-cli",
               "cat\necho done\n");  // would hang on a terminal or pipe
  // cat copies standard input into the reply; from the null device it reads nothing and ends at
  // once, leaving only "done".
  EXPECT_EQ(transcribe("/a.wav"), shell::Reply("\"done\""));
}

TEST_F(TranscribeFixture, MissingPiecesAreReportedToolFirst) {
  // Tool and model are both missing here, yet only the tool is reported; once the script exists,
  // the model's absence shows.
  std::filesystem::remove(model_file(app));
  EXPECT_EQ(transcribe("/a.wav"), shell::Reply(fail("Whisper binary not found at: " +
                                                    (tool_dir(app) / "whisper-cli").string())));
  stand_in("", "", 0);
  EXPECT_EQ(transcribe("/a.wav"),
            shell::Reply(fail("Whisper model not found at: " + model_file(app).string())));
}

TEST_F(TranscribeFixture, ToolThatCannotStart) {
  // Written without the script helper, the file is not executable, so starting it fails with the
  // system's error text.
  write_file(tool_dir(app) / "whisper-cli", "not executable");
  EXPECT_EQ(transcribe("/a.wav"), shell::Reply(fail("Failed to run whisper: Permission denied")));
}

// A FIFO or a device would hold the tool (and the worker waiting on it) forever; none of these
// reaches the tool.
TEST_F(TranscribeFixture, RefusesWhatIsNotARegularFileBeforeTheToolStarts) {
  stand_in("should not run", "", 0);
  auto fifo = app.root / "input.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto folder = app.root / "a folder.wav";
  std::filesystem::create_directories(folder);
  auto link_to_fifo = app.root / "link.wav";
  std::filesystem::create_symlink(fifo, link_to_fifo);
  // A FIFO, a device, a folder and a link to a FIFO are covered; the link is resolved, so its
  // target's type decides.
  for (std::string path :
       {fifo.string(), std::string("/dev/null"), folder.string(), link_to_fifo.string()}) {
    // Removing the argument file each round lets the check below prove the script never started.
    std::filesystem::remove(args_file);
    EXPECT_EQ(transcribe(path), shell::Reply(fail("Audio file is not a regular file: " + path)))
        << path;
    EXPECT_FALSE(std::filesystem::exists(args_file)) << "the tool ran for " << path;
  }
}

TEST_F(TranscribeFixture, RegularFilesAndLinksToThemReachTheTool) {
  stand_in("heard", "", 0);
  auto wav = app.root / "take.wav";
  write_file(wav, "RIFF");
  auto link = app.root / "link.wav";
  std::filesystem::create_symlink(wav, link);
  for (const auto& path : {wav, link}) {
    EXPECT_EQ(transcribe(path.string()), shell::Reply("\"heard\"")) << path;
  }
}

// Ended: gone, or a zombie its new parent has not reaped yet.
bool ended(pid_t pid) {
  // An empty read is taken as gone. Otherwise the state letter is read after the last ')', because
  // the command name in parentheses may itself contain ')'.
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

// Given to transcribe_file as its time limit; it ignores the size, so the test waits only one
// second.
std::chrono::milliseconds one_second(std::uintmax_t) {
  return std::chrono::seconds(1);
}

// The tool, and what it started, is ended at the limit and the call fails plainly.
TEST_F(TranscribeFixture, AToolThatHangsIsEndedAtTheTimeLimit) {
  auto pid_file = app.root / "child.pid";
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"blocked while printing",
       "echo started\nsleep 600 & echo $! > '" + pid_file.string() + "'\nwait\n"},
      {"outputs closed",
       "exec >/dev/null 2>&1\nsleep 600 & echo $! > '" + pid_file.string() + "'\nwait\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(pid_file);
    write_script(tool_dir(app) / "whisper-cli", c.body);
    // The script starts a background sleep and waits on it. The pid file shows whether that
    // grandchild is ended too, both while output is open and after the script closed its outputs.
    auto reply = whisper::transcribe_file(app, "/a.wav", &one_second);
    EXPECT_EQ(reply, Result<std::string>(
                         fail("Whisper transcription took longer than 1 s and was stopped")))
        << c.what;
    ASSERT_TRUE(std::filesystem::exists(pid_file)) << c.what;
    pid_t sleeper = std::stoi(read_file(pid_file));
    EXPECT_TRUE(eventually([&] { return ended(sleeper); })) << c.what;
  }
}

TEST(TranscriptionTimeLimit, GrowsWithTheRecordingsLength) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  // The limit is two minutes plus one second per 32000 bytes. An hour of recording is 115200000
  // bytes, which adds 60 minutes.
  EXPECT_EQ(whisper::transcription_time_limit(0), minutes(2));
  // An hour as the recorder writes it: 16 kHz, 16-bit mono.
  EXPECT_EQ(whisper::transcription_time_limit(3600u * 32000u), minutes(62));
  EXPECT_EQ(whisper::transcription_time_limit(32000), minutes(2) + seconds(1));
}

TEST_F(TranscribeFixture, ArgumentMustBeAString) {
  // The error comes from the argument decoder and names the argument, the command and the wrong
  // JSON type.
  auto reply = call(table, app, "transcribe_file", {{"filePath", 5}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "invalid args `filePath` for command `transcribe_file`: invalid type: integer `5`, "
            "expected a string");
}

// The real file tool with a generated model whose designed weights make it print one sentence.
struct RealTranscription : TranscribeFixture {
  void SetUp() override {
    TranscribeFixture::SetUp();
    if (!std::filesystem::exists(real_tools() / "whisper-cli"))
      GTEST_SKIP() << "whisper-cli not built: run scripts/setup (looked in " << real_tools() << ")";
    install_real_tool(app, "whisper-cli");
  }

  std::filesystem::path sine_wav() {
    // 1 s of a 440 Hz tone.
    auto path = app.root / "tone.wav";
    write_file(path, tone_wav(1));
    return path;
  }
};

TEST_F(RealTranscription, PrintsTheDesignedSentence) {
  // make_model writes weights that make the tool print this sentence; the leading space is trimmed
  // from the reply.
  ASSERT_TRUE(make_model(model_file(app), " Play a chill lo-fi beat"));
  EXPECT_EQ(transcribe(sine_wav().string()), shell::Reply("\"Play a chill lo-fi beat\""));
}

TEST_F(RealTranscription, MissingAudioFileFailsWithTheToolsStandardError) {
  ASSERT_TRUE(make_model(model_file(app), " x"));
  auto reply = transcribe((app.root / "missing.wav").string());
  ASSERT_FALSE(reply.has_value());
  // Only the prefix and the word "usage" are checked; the rest is the tool's own text.
  EXPECT_TRUE(reply.error().starts_with("Whisper transcription failed: ")) << reply.error();
  EXPECT_NE(reply.error().find("usage"), std::string::npos) << reply.error();
}

TEST_F(RealTranscription, BrokenModelFails) {
  write_file(model_file(app), "lmgg not a model");
  auto reply = transcribe(sine_wav().string());
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("Whisper transcription failed: ")) << reply.error();
}

}  // namespace
}  // namespace pelmor::testing
