#include "shell/plugins/recorder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "plugin_call.hpp"
#include "shell/page_work.hpp"
#include "shell/quit_hooks.hpp"

namespace pelmor::shell::plugins {

using foundation::Json;

namespace {

using testing::call_plugin;
using testing::error_of;

// A source that counts its reads and fills each buffer with a recognisable ramp.
struct CountingSource : AudioSource {
  explicit CountingSource(std::atomic<int>* reads, int fail_after = -1,
                          std::atomic<bool>* dropped = nullptr)
      : reads(reads), fail_after(fail_after), dropped(dropped) {}
  ~CountingSource() override {
    if (dropped) *dropped = true;
  }
  Status read(std::uint8_t* buffer, std::size_t bytes) override {
    int n = reads->fetch_add(1);
    if (fail_after >= 0 && n >= fail_after) return fail("device unplugged");
    for (std::size_t i = 0; i < bytes; ++i) buffer[i] = static_cast<std::uint8_t>(i);
    return {};
  }
  std::atomic<int>* reads;
  int fail_after;
  std::atomic<bool>* dropped;
};

std::uint32_t u32(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}
std::uint16_t u16(const std::string& s, std::size_t at) {
  return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Wav, HeaderDescribes16kMono16Bit) {
  std::string h = wav_header(3200);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(h, 4), 36u + 3200u);
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(h, 16), 16u);
  EXPECT_EQ(u16(h, 20), 1u);
  EXPECT_EQ(u16(h, 22), 1u);
  EXPECT_EQ(u32(h, 24), 16000u);
  EXPECT_EQ(u32(h, 28), 32000u);
  EXPECT_EQ(u16(h, 32), 2u);
  EXPECT_EQ(u16(h, 34), 16u);
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(u32(h, 40), 3200u);
}

// The page's record control follows these events, whoever started or stopped the microphone.
TEST(Recorder, AnnouncesEachStartAndStop) {
  std::atomic<int> reads = 0;
  int opens = 0;
  auto recorder = make_recorder([&]() -> Result<std::unique_ptr<AudioSource>> {
    if (opens++ == 1) return fail("Connection refused");
    return std::unique_ptr<AudioSource>(std::make_unique<CountingSource>(&reads));
  });
  testing::FakeApp app;
  auto announced = [&] {
    std::vector<std::string> out;
    for (const auto& e : app.events()) out.push_back(e.name + " " + e.payload_json);
    return out;
  };
  const std::string on = "recorder-state {\"recording\":true}";
  const std::string off = "recorder-state {\"recording\":false}";
  ASSERT_TRUE(call_plugin(*recorder, app, "start_recording"));
  EXPECT_FALSE(call_plugin(*recorder, app, "start_recording")) << "already recording";
  EXPECT_EQ(announced(), std::vector<std::string>{on});
  ASSERT_TRUE(call_plugin(*recorder, app, "stop_recording"));
  EXPECT_FALSE(call_plugin(*recorder, app, "stop_recording")) << "not recording";
  EXPECT_FALSE(call_plugin(*recorder, app, "start_recording")) << "the device is gone";
  EXPECT_EQ(announced(), (std::vector<std::string>{on, off})) << "a refused call changes nothing";
}

TEST(Recorder, StartThenStopGivesAWavInTheDataFoldersTemp) {
  std::atomic<int> reads = 0;
  auto recorder = make_recorder([&]() -> Result<std::unique_ptr<AudioSource>> {
    return std::unique_ptr<AudioSource>(std::make_unique<CountingSource>(&reads));
  });
  testing::FakeApp app;
  ASSERT_EQ(call_plugin(*recorder, app, "start_recording").value_or("x"), "null");
  EXPECT_GE(reads.load(), 1) << "recording has begun when start resolves";
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "start_recording")), "Already recording");
  // The file holds the time between start and stop: long enough here for a first chunk.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto stopped = call_plugin(*recorder, app, "stop_recording");
  ASSERT_TRUE(stopped) << stopped.error();
  std::string path = Json::parse(*stopped).get<std::string>();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), app.data_dir / "temp");
  EXPECT_EQ(std::filesystem::path(path).extension(), ".wav");
  std::string wav = read_all(path);
  ASSERT_GE(wav.size(), 44u + 3200u);
  EXPECT_EQ(u32(wav, 40), wav.size() - 44) << "the header holds the real data length";
  EXPECT_EQ(u32(wav, 4), wav.size() - 8);
  EXPECT_EQ((wav.size() - 44) % 2, 0u) << "whole samples";
  EXPECT_EQ(std::uint8_t(wav[44 + 7]), 7u);
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "stop_recording")), "Not recording");
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A sound server's pace: sound is handed out in blocks of `block` (each whole block at once, as
// soon as it begins), `lag` after it was heard.
struct PacedSource : AudioSource {
  PacedSource(milliseconds block, milliseconds lag) : block(block), lag(lag) {}
  Status read(std::uint8_t* buffer, std::size_t bytes) override {
    // The block that holds the last byte wanted must have begun, plus the lag.
    auto last = std::chrono::microseconds((handed + bytes) * 1000000 / 32000);
    auto block_start = last / block * block;
    if (last % block == std::chrono::microseconds(0)) block_start -= block;
    std::this_thread::sleep_until(opened + block_start + lag);
    std::fill(buffer, buffer + bytes, std::uint8_t{0x11});
    handed += bytes;
    return {};
  }
  Clock::time_point opened = Clock::now();
  milliseconds block;
  milliseconds lag;
  std::size_t handed = 0;
};

TEST(Recorder, TheFileEndsAtTheStopWhateverTheSourcesPace) {
  struct Case {
    const char* name;
    milliseconds block;
    milliseconds lag;
  };
  const Case cases[] = {
      {"sound in real time", milliseconds(100), milliseconds(0)},
      {"sound handed out seconds ahead", milliseconds(2000), milliseconds(0)},
      {"sound arriving late", milliseconds(100), milliseconds(300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recorder = make_recorder([&]() -> Result<std::unique_ptr<AudioSource>> {
      return std::unique_ptr<AudioSource>(std::make_unique<PacedSource>(c.block, c.lag));
    });
    testing::FakeApp app;
    auto before_start = Clock::now();
    ASSERT_TRUE(call_plugin(*recorder, app, "start_recording"));
    auto started = Clock::now();
    std::this_thread::sleep_for(milliseconds(700));
    auto before_stop = Clock::now();
    auto stopped = call_plugin(*recorder, app, "stop_recording");
    auto after_stop = Clock::now();
    ASSERT_TRUE(stopped) << stopped.error();
    std::string wav = read_all(Json::parse(*stopped).get<std::string>());
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(u32(wav, 40), wav.size() - 44);
    double seconds = double(wav.size() - 44) / 32000;
    // The sound between the press that started and the press that stopped, nothing after it;
    // the file holds whole samples, so it may fall short of the time by less than one.
    auto s = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    EXPECT_LE(seconds, s(after_stop - before_start));
    EXPECT_GE(seconds + 1.0 / kRecordRate, s(before_stop - started));
  }
}

TEST(Recorder, FailuresLeaveNoRecordingBehind) {
  testing::FakeApp app;
  auto no_device = make_recorder(
      []() -> Result<std::unique_ptr<AudioSource>> { return fail("Connection refused"); });
  EXPECT_EQ(error_of(call_plugin(*no_device, app, "start_recording")),
            "failed to open the microphone: Connection refused");
  EXPECT_EQ(error_of(call_plugin(*no_device, app, "stop_recording")), "Not recording");

  std::atomic<int> reads = 0;
  auto silent = make_recorder([&]() -> Result<std::unique_ptr<AudioSource>> {
    return std::unique_ptr<AudioSource>(std::make_unique<CountingSource>(&reads, 0));
  });
  EXPECT_EQ(error_of(call_plugin(*silent, app, "start_recording")),
            "failed to record: device unplugged");
  EXPECT_TRUE(std::filesystem::is_empty(app.data_dir / "temp"));
}

TEST(Recorder, ACaptureFailureMidwayIsReportedAtStop) {
  std::atomic<int> reads = 0;
  std::atomic<int> later_reads = 0;
  std::atomic<bool> dropped = false;
  int opens = 0;
  auto recorder = make_recorder([&]() -> Result<std::unique_ptr<AudioSource>> {
    // The first device fails on its third read; the next one works.
    if (opens++ == 0)
      return std::unique_ptr<AudioSource>(std::make_unique<CountingSource>(&reads, 2, &dropped));
    return std::unique_ptr<AudioSource>(std::make_unique<CountingSource>(&later_reads));
  });
  testing::FakeApp app;
  ASSERT_TRUE(call_plugin(*recorder, app, "start_recording"));
  // The capture drops the source once it has taken note of the failure. This source hands out
  // samples faster than real time, so the stop already holds every sample up to its moment and
  // does not wait for the capture to end: waiting for the failed read alone would race.
  while (!dropped.load()) std::this_thread::yield();
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "stop_recording")),
            "recording failed: device unplugged");
  EXPECT_TRUE(call_plugin(*recorder, app, "start_recording")) << "a new recording can start";
  EXPECT_TRUE(call_plugin(*recorder, app, "stop_recording"));
}

std::unique_ptr<Plugin> real_time_recorder() {
  return make_recorder([]() -> Result<std::unique_ptr<AudioSource>> {
    return std::unique_ptr<AudioSource>(
        std::make_unique<PacedSource>(milliseconds(100), milliseconds(0)));
  });
}

// The recorder makes its folder and file as save_audio_to_temp does: a "temp" that is a link is
// refused (no folder at all: tests/plugins/english_errors_test.cpp), and a link standing at the
// recording's name is never followed.
TEST(Recorder, FollowsNoLinkToItsFolderOrFile) {
  testing::FakeApp app;
  auto temp = app.data_dir / "temp";
  auto outside = app.root / "outside";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(app.data_dir);
  auto recorder = real_time_recorder();

  std::filesystem::create_directory_symlink(outside, temp);
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "start_recording")),
            "The temp folder " + temp.string() + " is a symbolic link");
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing written through the link";
  std::filesystem::remove(temp);

  // Links at every name the next seconds would give, pointing at a file outside.
  std::filesystem::create_directories(temp);
  auto victim = outside / "victim.txt";
  std::ofstream(victim) << "keep";
  auto wall_ms = [] {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Links are laid until they reach well past the clock, however long laying them takes on a
  // loaded machine (for a minute at most): the names the start tries are then all taken.
  std::error_code already;  // names laid before
  auto cover_ahead = [&](int suffixes) {
    const auto began = wall_ms();
    for (auto ms = began, until = began + 1500; ms < until; ++ms) {
      for (int n = 0; n < suffixes; ++n)
        std::filesystem::create_symlink(victim,
                                        temp / ("recording-" + std::to_string(ms) +
                                                (n ? "-" + std::to_string(n) : "") + ".wav"),
                                        already);
      if (wall_ms() - began < 60000) until = std::max(until, wall_ms() + 1500);
    }
  };
  cover_ahead(1);
  ASSERT_TRUE(call_plugin(*recorder, app, "start_recording"));
  auto stopped = call_plugin(*recorder, app, "stop_recording");
  ASSERT_TRUE(stopped) << stopped.error();
  std::filesystem::path path = Json::parse(*stopped).get<std::string>();
  EXPECT_EQ(path.parent_path(), temp);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)))
      << path << " is a file of its own";
  EXPECT_EQ(u32(read_all(path.string()), 40), std::filesystem::file_size(path) - 44);
  EXPECT_EQ(read_all(victim.string()), "keep");

  // Every name it tries is taken: refused, and still nothing followed.
  cover_ahead(16);
  auto refused = error_of(call_plugin(*recorder, app, "start_recording"));
  EXPECT_TRUE(refused.starts_with("failed to create " + (temp / "recording-").string())) << refused;
  EXPECT_TRUE(refused.ends_with("-15.wav: File exists")) << refused;
  EXPECT_EQ(read_all(victim.string()), "keep");
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "stop_recording")), "Not recording");
}

// A page that goes takes its recording with it: the microphone stops, the screen that follows is
// told, and nothing keeps writing behind it.
TEST(Recorder, ThePageThatStartedItGoingEndsTheRecording) {
  shell::reset_page_work_for_tests();
  std::atomic<int> reads = 0;
  auto recorder = make_recorder([&]() -> Result<std::unique_ptr<AudioSource>> {
    return std::unique_ptr<AudioSource>(std::make_unique<CountingSource>(&reads));
  });
  testing::FakeApp app;
  auto run_here = [](std::function<void()> work) { work(); };
  auto temp_files = [&] {
    return std::vector<std::filesystem::path>(
        std::filesystem::directory_iterator(app.data_dir / "temp"), {});
  };
  ASSERT_TRUE(call_plugin(*recorder, app, "start_recording", Json::object(), 3));
  ASSERT_EQ(temp_files().size(), 1u);

  // Another window's page, and an earlier page of this one, leave it running.
  shell::page_replaced({"record-button", 3}, std::nullopt, run_here);
  shell::page_replaced({"main", 2}, std::nullopt, run_here);
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "start_recording", Json::object(), 3)),
            "Already recording");

  shell::page_replaced({"main", 3}, std::string("crashed"), run_here);
  auto notice = shell::take_page_notice("main", milliseconds(0));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->lost, std::vector<std::string>{"recording"});
  EXPECT_TRUE(temp_files().empty()) << "the unfinished recording is removed";
  EXPECT_EQ(app.events().back().payload_json, R"({"recording":false})");
  int after = reads.load();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_LE(reads.load(), after + 1) << "the capture thread stops at its next read";
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "stop_recording", Json::object(), 4)),
            "Not recording");

  // A start that the gone page asked for and that ran only after it went is refused; the new
  // page records.
  EXPECT_EQ(error_of(call_plugin(*recorder, app, "start_recording", Json::object(), 3)),
            "The page that asked to record is gone");
  EXPECT_TRUE(temp_files().empty());
  ASSERT_TRUE(call_plugin(*recorder, app, "start_recording", Json::object(), 4));
  EXPECT_TRUE(call_plugin(*recorder, app, "stop_recording", Json::object(), 4));
  shell::reset_page_work_for_tests();
}

// The program's end runs the quit hooks and then ends at once: a recording under way is
// finished with the samples it holds, its header telling their length.
TEST(Recorder, AQuitWhileRecordingFinishesTheFile) {
  testing::FakeApp app;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto recorder = real_time_recorder();
    if (!call_plugin(*recorder, app, "start_recording")) _exit(2);
    std::this_thread::sleep_for(milliseconds(300));
    shell::run_quit_hooks();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::filesystem::path> files(
      std::filesystem::directory_iterator(app.data_dir / "temp"), {});
  ASSERT_EQ(files.size(), 1u);
  std::string wav = read_all(files[0].string());
  ASSERT_GT(wav.size(), 44u + 3200u) << "the samples before the quit are kept";
  EXPECT_EQ(u32(wav, 40), wav.size() - 44);
  EXPECT_EQ(u32(wav, 4), wav.size() - 8);
}

}  // namespace
}  // namespace pelmor::shell::plugins
