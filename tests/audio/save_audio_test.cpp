/*
 * Tests the save_audio_to_temp command, which writes a byte array to a named file in
 * data_dir/temp, and the delete_temp_audio command, which removes such a file. The SaveAudio
 * fixture registers the audio commands and wraps the save call, and DeleteTempAudio adds a remove
 * wrapper over the same table. The cases cover name checks, links inside temp or standing in for
 * temp itself, hard links, error texts taken from the system, byte range checks, and every kind of
 * path that removal refuses. A final case checks how a path is single-quoted inside the PowerShell
 * play script.
 */
#include <gtest/gtest.h>

#include "audio/audio.hpp"
#include "audio/commands.hpp"
#include "shell/temp_folder.hpp"
#include "speech_fixture.hpp"

namespace pelmor::testing {
namespace {

struct SaveAudio : ::testing::Test {
  FakeApp app;
  shell::CommandTable table;
  // Every save is expected under data_dir/temp, whether or not that folder exists yet.
  std::filesystem::path temp = app.data_dir / "temp";
  void SetUp() override { audio::register_audio_commands(table); }
  shell::Reply save(const std::string& name, const foundation::Json& data) {
    return call(table, app, "save_audio_to_temp", {{"filename", name}, {"data", data}});
  }
};

TEST_F(SaveAudio, WritesTheBytesAndReturnsThePath) {
  // Bytes 0, 1 and 255 must land as those three raw bytes, and the reply is the full path as a
  // JSON string.
  EXPECT_EQ(save("a.wav", {0, 1, 255}),
            shell::Reply(foundation::json_string((temp / "a.wav").string())));
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the literal.
  EXPECT_EQ(read_file(temp / "a.wav"), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(save("a.wav", {7}), shell::Reply(foundation::json_string((temp / "a.wav").string())));
  EXPECT_EQ(read_file(temp / "a.wav"), "\x07") << "a second save replaces the file whole";
  // An empty array still creates the file, with size zero.
  EXPECT_EQ(save("empty.wav", foundation::Json::array()),
            shell::Reply(foundation::json_string((temp / "empty.wav").string())));
  EXPECT_EQ(std::filesystem::file_size(temp / "empty.wav"), 0u);
}

TEST_F(SaveAudio, RefusesAnythingButAPlainFileName) {
  // Each of these must be refused: the empty name, the dot names, names with either slash kind, a
  // drive-letter prefix, an absolute path, and a name with an embedded NUL that the length 7 keeps
  // in the string.
  std::vector<std::string> names = {"",          ".",       "..",       "x/y.wav",
                                    "..\\y.wav", "C:y.wav", "/abs.wav", std::string("a\0b.wav", 7)};
  for (const auto& name : names) {
    auto reply = save(name, {1});
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_TRUE(reply.error().starts_with("Invalid filename: ")) << reply.error();
  }
  EXPECT_FALSE(std::filesystem::exists(temp)) << "a refused name creates nothing";
  EXPECT_FALSE(std::filesystem::exists(app.data_dir / "y.wav"));
}

// A symbolic link with the target's name already sits in temp. The save must fail with the
// system's text for a refused link, and the file the link points to keeps its content.
TEST_F(SaveAudio, DoesNotFollowALinkStandingInTemp) {
  std::filesystem::create_directories(temp);
  auto outside = app.root / "outside.txt";
  write_file(outside, "keep");
  std::filesystem::create_symlink(outside, temp / "link.wav");
  auto reply = save("link.wav", {1, 2});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "Too many levels of symbolic links");
  EXPECT_EQ(read_file(outside), "keep");
}

// Here temp itself is a directory link to another folder. The save is refused with a message
// naming the link, nothing is written through it, and shell::temp_folder, which other users of the
// folder call, fails as well.
TEST_F(SaveAudio, WritesOnlyInsideARealTempFolder) {
  auto outside = app.root / "elsewhere";
  std::filesystem::create_directories(outside);
  std::filesystem::create_directories(app.data_dir);
  std::filesystem::create_directory_symlink(outside, temp);
  auto reply = save("a.wav", {1, 2});
  EXPECT_EQ(reply, shell::Reply(fail("The temp folder " + temp.string() + " is a symbolic link")));
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "nothing written through the link";
  EXPECT_FALSE(shell::temp_folder(app)) << "every user of the folder is refused";
}

// The hard link shares one file with outside.txt, so writing in place would change both. After the
// save, the temp name has a file of its own with link count 1, and outside.txt keeps its text.
TEST_F(SaveAudio, ReplacesAHardLinkedFileWithoutTouchingItsOtherNames) {
  std::filesystem::create_directories(temp);
  auto outside = app.root / "outside.txt";
  write_file(outside, "keep");
  std::filesystem::create_hard_link(outside, temp / "shared.wav");
  ASSERT_TRUE(save("shared.wav", {7, 8}));
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_EQ(read_file(temp / "shared.wav"), "\x07\x08");
  EXPECT_EQ(std::filesystem::hard_link_count(temp / "shared.wav"), 1u);
  // The file is made under a temporary name first; none is left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(temp))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"shared.wav"});
}

TEST_F(SaveAudio, WriteAndFolderFailuresCarryTheSystemText) {
  // A folder with the target's name makes the write fail with the system's own text.
  std::filesystem::create_directories(temp / "dir.wav");
  EXPECT_EQ(save("dir.wav", {1}), shell::Reply(fail("Is a directory")));
  std::filesystem::remove_all(temp);
  std::filesystem::create_directories(app.data_dir);
  // A plain file where the temp folder belongs makes the folder step fail with Not a directory.
  write_file(temp, "a file where the folder belongs");
  EXPECT_EQ(save("a.wav", {1}), shell::Reply(fail("Not a directory")));
}

TEST_F(SaveAudio, BytesOutOfRangeAreAnArgumentError) {
  // 256 does not fit in a byte, so the data argument is rejected while parsing and no file is
  // written.
  auto reply = save("a.wav", {1, 256});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("invalid args `data` for command `save_audio_to_temp`: "))
      << reply.error();
  EXPECT_FALSE(std::filesystem::exists(temp / "a.wav"));
}

struct DeleteTempAudio : SaveAudio {
  // Passes the path through exactly as given, so the expected errors can quote it back.
  shell::Reply remove(const std::string& path) {
    return call(table, app, "delete_temp_audio", {{"filePath", path}});
  }
};

TEST_F(DeleteTempAudio, RemovesAFileOfTheTempFolder) {
  write_file(temp / "recording-1.wav", "RIFF");
  EXPECT_EQ(remove((temp / "recording-1.wav").string()), shell::Reply("null"));
  EXPECT_FALSE(std::filesystem::exists(temp / "recording-1.wav"));
  EXPECT_EQ(remove((temp / "recording-1.wav").string()),
            shell::Reply(fail("Audio file not found: " + (temp / "recording-1.wav").string())))
      << "a second removal finds nothing";
}

TEST_F(DeleteTempAudio, RefusesEveryPathOutsideTheTempFolder) {
  write_file(temp / "keep.wav", "RIFF");
  write_file(temp / "sub" / "deep.wav", "RIFF");
  write_file(app.data_dir / "settings.json", "{}");
  write_file(app.root / "outside.wav", "RIFF");
  // These links make a path look as if it were inside temp while it points outside.
  std::filesystem::create_symlink(app.root, temp / "up");
  std::filesystem::create_symlink(app.root / "outside.wav", temp / "link.wav");
  // Every entry must be refused with the same message quoting the path as given, because none of
  // them names a regular file directly in temp.
  std::vector<std::string> paths = {
      "",
      "keep.wav",                                 // relative
      "temp/keep.wav",                            // relative to somewhere
      (app.data_dir / "settings.json").string(),  // the data folder itself
      (temp / ".." / "settings.json").string(),   // climbing out
      (temp / "sub" / "deep.wav").string(),       // a folder below temp
      (temp / "up" / "outside.wav").string(),     // through a linked folder
      (temp / "link.wav").string(),               // a link standing in temp
      (temp / "sub").string(),                    // a folder
      temp.string(),                              // the temp folder
      (temp / ".").string(),
      (app.root / "outside.wav").string(),
  };
  for (const auto& path : paths) {
    auto reply = remove(path);
    ASSERT_FALSE(reply.has_value()) << path;
    EXPECT_EQ(reply.error(), "Not a file in the temp folder: " + path) << path;
  }
  EXPECT_TRUE(std::filesystem::exists(temp / "keep.wav"));
  EXPECT_TRUE(std::filesystem::exists(temp / "sub" / "deep.wav"));
  EXPECT_TRUE(std::filesystem::exists(app.data_dir / "settings.json"));
  EXPECT_TRUE(std::filesystem::exists(app.root / "outside.wav"));
  // The link still exists, so removal did not act on the link itself either.
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.wav"));
}

TEST(PowerShellScript, DoublesEverySingleQuoteKind) {
  struct Case {
    std::string path, quoted;
  } cases[] = {
      {"C:\\a\\it's.wav", "C:\\a\\it''s.wav"},
      {"\xE2\x80\x98q\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B",
       "\xE2\x80\x98\xE2\x80\x98q\xE2\x80\x99\xE2\x80\x99"
       "\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B"},
      {"\xE2\x80\x9C\"x\"\xE2\x80\x9D", "\xE2\x80\x9C\"x\"\xE2\x80\x9D"},  // double quotes stay
  };
  // The path is wrapped in single quotes inside the script. In the first case the apostrophe is
  // doubled, in the second each escaped sequence appears twice, and the third is kept as it
  // stands.
  for (const auto& c : cases)
    EXPECT_EQ(audio::powershell_play_script(c.path),
              "(New-Object Media.SoundPlayer '" + c.quoted + "').PlaySync()");
}

}  // namespace
}  // namespace pelmor::testing
