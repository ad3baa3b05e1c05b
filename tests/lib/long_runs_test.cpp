#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "fake_app.hpp"
#include "foundation/child_process.hpp"
#include "lib/invoke_handler.hpp"
#include "pool_calls.hpp"
#include "speech_fixture.hpp"

namespace pelmor {
namespace {

using testing::read_file;

// Only a guard against hanging the suite; nothing here is timed.
constexpr auto kStuck = std::chrono::minutes(10);

using testing::Answers;
using testing::PoolApp;

// Transcriptions on a speech tool that never ends, more of them than the pool has workers: the
// database and the other commands still answer while every one of them is still waiting.
TEST(LongRuns, TranscriptionsThatDoNotEndLeaveThePoolToTheOtherCommands) {
  database::reset_database_slot_for_testing();
  PoolApp app;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(database::init_database(app));
  ::testing::internal::GetCapturedStdout();
  auto pids = app.root / "tool.pids";
  testing::write_file(testing::model_file(app), "model");
  testing::write_script(testing::tool_dir(app) / "whisper-cli",
                        "echo $$ >> '" + pids.string() + "'\nexec sleep 600\n");
  auto recording = app.root / "recording.wav";
  testing::write_file(recording, std::string(44, '\0'));

  Answers answers;
  constexpr std::size_t kTranscriptions = 12;
  // The quit's own way to end the transcriptions, however the test ends: the running tool is
  // killed and the waiting ones cannot start.
  struct Ending {
    Answers& answers;
    bool done = false;
    bool now() {
      done = true;
      foundation::stop_all_children();
      std::unique_lock lock(answers.mutex);
      bool all = answers.changed.wait_for(
          lock, kStuck, [&] { return answers.count("transcribe_file") == kTranscriptions; });
      foundation::allow_children_again_for_tests();
      return all;
    }
    ~Ending() {
      if (!done) now();
    }
  } ending{answers};
  auto send = [&](const std::string& name, foundation::Json args = foundation::Json::object()) {
    shell::Invocation call;
    call.command = name;
    call.args = std::move(args);
    call.respond = answers.to(name);
    ASSERT_TRUE(invoke_handler(app, call)) << name;
  };
  for (std::size_t i = 0; i < kTranscriptions; ++i)
    send("transcribe_file", {{"filePath", recording.string()}});
  ASSERT_TRUE(testing::eventually([&] { return !read_file(pids).empty(); }))
      << "the stand-in tool never started";
  const std::vector<std::string> others = {"get_songs", "get_transcription_count",
                                           "check_whisper_available", "get_model_info"};
  for (const auto& name : others) send(name);
  {
    std::unique_lock lock(answers.mutex);
    // Either the others answer, or a transcription ends first: at its time limit, the way the
    // pool used to free its workers.
    ASSERT_TRUE(answers.changed.wait_for(lock, kStuck, [&] {
      return answers.got.size() >= others.size() || answers.count("transcribe_file") > 0;
    }));
    EXPECT_EQ(answers.count("transcribe_file"), 0u)
        << "the other commands waited for a transcription's time limit";
    ASSERT_EQ(answers.got.size(), others.size());
    std::map<std::string, shell::Reply> by_name(answers.got.begin(), answers.got.end());
    EXPECT_EQ(by_name.at("get_songs"), shell::Reply(std::string("[]")));
    EXPECT_EQ(by_name.at("get_transcription_count"), shell::Reply(std::string("0")));
    EXPECT_EQ(by_name.at("check_whisper_available"), shell::Reply(std::string("true")));
    const auto& info = by_name.at("get_model_info");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(foundation::Json::parse(*info)["available"], true) << *info;
  }
  pid_t first = std::stoi(testing::lines_of(read_file(pids)).front());
  EXPECT_EQ(::kill(first, 0), 0) << "the first transcription is still running";

  ASSERT_TRUE(ending.now());
  std::lock_guard lock(answers.mutex);
  for (const auto& [name, reply] : answers.got) {
    if (name == "transcribe_file") {
      EXPECT_FALSE(reply) << *reply;
    }
  }
  database::reset_database_slot_for_testing();
}

}  // namespace
}  // namespace pelmor
