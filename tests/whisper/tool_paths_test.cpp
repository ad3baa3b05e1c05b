/*
 * Tests how the whisper commands locate the file tool and its model below the app's resource
 * folder, and what check_whisper_available and get_model_info report. Each test builds a fresh
 * command table and calls commands by name on a FakeApp whose files it writes first.
 */
#include "whisper/tool_paths.hpp"

#include <gtest/gtest.h>

#include "speech_fixture.hpp"
#include "whisper/commands.hpp"

namespace pelmor::testing {
namespace {

// Overrides only resource_dir, so every path lookup fails with this message.
struct NoResources : FakeApp {
  Result<std::filesystem::path> resource_dir() const override { return fail("unknown path"); }
};

shell::CommandTable commands() {
  shell::CommandTable table;
  whisper::register_whisper_commands(table);
  return table;
}

TEST(ToolPaths, LayoutBelowTheResourceFolder) {
  FakeApp app;
  EXPECT_EQ(whisper::platform_folder(), "linux-x64");
  EXPECT_EQ(*whisper::whisper_cli_path(app), tool_dir(app) / "whisper-cli");
  EXPECT_EQ(*whisper::stream_binary_path(app), tool_dir(app) / "whisper-stream");
  EXPECT_EQ(*whisper::whisper_model_path(app), model_file(app));
}

TEST(CheckWhisperAvailable, NeedsToolAndModel) {
  struct Case {
    bool tool, model, expected;
  } cases[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    FakeApp app;
    // Only presence matters: of the four rows, only the one with both tool and model gives true.
    if (c.tool) write_script(tool_dir(app) / "whisper-cli", "exit 0\n");
    if (c.model) write_file(model_file(app), "m");
    EXPECT_EQ(call(commands(), app, "check_whisper_available"),
              shell::Reply(c.expected ? "true" : "false"))
        << c.tool << c.model;
  }
}

TEST(CheckWhisperAvailable, FolderAtToolPathCountsAsPresent) {
  FakeApp app;
  // A directory at the tool's path still counts, so the check tests existence, not that the entry
  // can be run.
  std::filesystem::create_directories(tool_dir(app) / "whisper-cli");
  write_file(model_file(app), "");
  EXPECT_EQ(call(commands(), app, "check_whisper_available"), shell::Reply("true"));
}

TEST(CheckWhisperAvailable, DanglingLinkIsAbsent) {
  FakeApp app;
  std::filesystem::create_directories(tool_dir(app));
  // A link whose target does not exist reads as absent, so the check follows links.
  std::filesystem::create_symlink(app.root / "nowhere", tool_dir(app) / "whisper-cli");
  write_file(model_file(app), "");
  EXPECT_EQ(call(commands(), app, "check_whisper_available"), shell::Reply("false"));
}

TEST(GetModelInfo, MissingEmptyAndPresent) {
  FakeApp app;
  std::string path = model_file(app).string();
  auto expected = [&](int size, bool available) {
    return "{\"name\":\"ggml-tiny.en-q5_0\",\"path\":\"" + path +
           "\",\"size\":" + std::to_string(size) +
           ",\"available\":" + (available ? "true" : "false") + "}";
  };
  // size is the model file's byte count and is 0 when the file is missing; only available tells a
  // missing file from an empty one.
  EXPECT_EQ(call(commands(), app, "get_model_info"), shell::Reply(expected(0, false)));
  write_file(model_file(app), "");
  EXPECT_EQ(call(commands(), app, "get_model_info"), shell::Reply(expected(0, true)));
  write_file(model_file(app), "12345");
  EXPECT_EQ(call(commands(), app, "get_model_info"), shell::Reply(expected(5, true)));
}

TEST(ToolPaths, ResourceFolderUnavailableFailsEveryCommand) {
  // Every command's reply is the resource folder's error, passed through unchanged.
  NoResources app;
  for (const char* name : {"check_whisper_available", "get_model_info"})
    EXPECT_EQ(call(commands(), app, name), shell::Reply(fail("unknown path"))) << name;
  EXPECT_EQ(call(commands(), app, "transcribe_file", {{"filePath", "/a.wav"}}),
            shell::Reply(fail("unknown path")));
}

}  // namespace
}  // namespace pelmor::testing
