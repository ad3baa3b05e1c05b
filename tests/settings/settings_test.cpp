/*
 * Tests the settings module at two levels: the pure functions that parse and print settings and
 * keybinds, and the commands that register_settings_commands adds to a command table. The command
 * tests run get_settings, get_keybinds, set_settings and set_keybind against a FakeApp whose
 * data_dir holds settings.json and keybinds.json. They check the exact reply strings and error
 * texts, and that files are left as they were whenever a command fails. They also check that only
 * regular files are read or replaced, and that concurrent keybind updates are not lost. Finally,
 * they check that a command's quick answer repeats the last successful read only while the file is
 * unchanged.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "fake_app.hpp"
#include "german_locale.hpp"

namespace pelmor::settings {
namespace {

namespace fs = std::filesystem;

// Turns a reply into its error text, or into the marker "(no error)" when it succeeded. EXPECT_EQ
// can then compare any reply with an expected error and print something readable on mismatch.
std::string error_of(const shell::Reply& reply) {
  return reply ? "(no error)" : reply.error();
}
using foundation::Json;

// Compact text holding all twelve fields in their declared order. It is exactly what get_settings
// replies once these values are stored. Tests take stored_settings_json + 1 to drop the opening
// brace, so another key can be spliced in front of the existing ones.
const char* const stored_settings_json =
    R"({"accentColor":"#ff0000","allowAnalytics":false,"allowSounds":true,"allowAutoUpdate":false,)"
    R"("allowNotifications":true,"notificationType":"in-app","showDockIcon":false,"showTrayIcon":true,)"
    R"("startMinimized":true,"quitOnWindowClose":true,"theme":"dark","liveTranscriptionEnabled":true})";

// The same values as stored_settings_json, given positionally in the order of its keys. That order
// is also the one the twelve-element array form must follow.
Settings stored_settings() {
  return Settings{"#ff0000", false, true, false, true,   "in-app",
                  false,     true,  true, true,  "dark", true};
}

// Each text either parses to exactly stored_settings() or is refused. Extra keys are ignored even
// when their nested value repeats a key ("a" twice inside "extra"), but a repeated top-level key
// is refused. Exactly twelve array elements are required, and only one JSON value may appear, with
// surrounding whitespace allowed. A number that overflows a double, such as 1e400, fails the whole
// text even inside an ignored key.
TEST(SettingsReader, TableOfFileTexts) {
  struct Case {
    const char* name;
    std::string text;
    // Whether parse_settings_json must return a value for this text.
    bool parses;
  } cases[] = {
      {"object", stored_settings_json, true},
      {"surrounding whitespace", std::string(" \t\r\n") + stored_settings_json + "\n\t ", true},
      {"extra key with nested value",
       std::string(R"({"extra":{"a":[1,{"b":null}],"a":2},)") + (stored_settings_json + 1), true},
      {"array of twelve",
       R"(["#ff0000",false,true,false,true,"in-app",false,true,true,true,"dark",true])", true},
      {"empty", "", false},
      {"only whitespace", " \n\t", false},
      {"byte-order mark", std::string("\xEF\xBB\xBF") + stored_settings_json, false},
      {"missing key", R"({"accentColor":"#ff0000"})", false},
      {"duplicate key", std::string(R"({"theme":"light",)") + (stored_settings_json + 1), false},
      {"flag as string", std::string(stored_settings_json).replace(42, 5, "\"no\""), false},
      {"text after the value", std::string(stored_settings_json) + " x", false},
      {"second value", std::string(stored_settings_json) + "{}", false},
      {"trailing comma",
       std::string(stored_settings_json).insert(std::string(stored_settings_json).size() - 1, ","),
       false},
      {"comment", std::string("// c\n") + stored_settings_json, false},
      {"array of eleven",
       R"(["#ff0000",false,true,false,true,"in-app",false,true,true,true,"dark"])", false},
      {"array of thirteen",
       R"(["#ff0000",false,true,false,true,"in-app",false,true,true,true,"dark",true,true])",
       false},
      {"string value", R"("settings")", false},
      {"number in extra key out of range",
       std::string(R"({"x":1e400,)") + (stored_settings_json + 1), false},
  };
  // For accepted texts, the parsed result is also compared field by field. For refused ones, only
  // the absence of a value is checked.
  for (const auto& c : cases) {
    auto parsed = parse_settings_json(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << c.name;
    if (c.parses && parsed) {
      EXPECT_EQ(*parsed, stored_settings()) << c.name;
    }
  }
}

// Neither kind of field converts between JSON types: the string "true" and the number 1 are not
// flags, a number or a flag is not text, and null is refused rather than taken as a missing value.
TEST(SettingsReader, WrongFieldTypes) {
  for (const char* value : {"\"true\"", "1", "null"}) {
    // Each round starts again from the stored text, so only one field differs from a valid file.
    auto json = Json::parse(stored_settings_json);
    json["allowSounds"] = Json::parse(value);
    EXPECT_FALSE(parse_settings_json(json.dump())) << "flag as " << value;
  }
  for (const char* value : {"5", "null", "true"}) {
    auto json = Json::parse(stored_settings_json);
    json["theme"] = Json::parse(value);
    EXPECT_FALSE(parse_settings_json(json.dump())) << "text as " << value;
  }
}

TEST(SettingsWriter, PrettyTextHasTwoSpaceEntriesAndNoFinalLineBreak) {
  EXPECT_EQ(keybinds_to_pretty_json(default_keybinds()),
            "{\n  \"quit\": \"CmdOrCtrl+Q\",\n  \"reset\": \"CmdOrCtrl+R\",\n  \"micRecord\": "
            "\"Alt+M\"\n}");
  Keybinds odd{"a\"b\\c/d", "\t\x01\x1f\n", "é"};
  EXPECT_EQ(
      keybinds_to_pretty_json(odd),
      "{\n  \"quit\": \"a\\\"b\\\\c/d\",\n  \"reset\": \"\\t\\u0001\\u001f\\n\",\n  \"micRecord\": "
      "\"é\"\n}");
  // The round trip shows the escaped text reads back to the very same bytes.
  auto back = parse_keybinds_json(keybinds_to_pretty_json(odd));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, odd);
}

// Each test gets a fresh command table and FakeApp. Helpers touch the data folder's files
// directly, in binary mode, so exact bytes can be planted and compared.
class SettingsCommands : public ::testing::Test {
 protected:
  // Goes through testing::call, the full path a call takes, with an empty argument object unless
  // one is given.
  shell::Reply run(std::string_view command, const Json& args = Json::object()) {
    return testing::call(table_, app_, command, args);
  }
  fs::path file(const char* name) const { return app_.data_dir / name; }
  void write(const char* name, std::string_view text) {
    // The folder is created first, because the commands may not have run yet.
    fs::create_directories(app_.data_dir);
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const char* name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The quick answer's reply, or "(none)" when the call goes to the body.
  std::string quick(const char* command) {
    shell::Invocation call{command, Json::object(), "main", {}};
    auto answer = table_.lookup(command)->quick(app_, call);
    if (!answer) return "(none)";
    // The quick path yields an optional reply: the outer * unwraps the optional and the inner *
    // the reply text.
    return *answer ? **answer : "error: " + answer->error();
  }
  // Counts every entry in the data folder, so a leftover temporary file would show up as a second
  // entry.
  std::size_t files_in_data_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(app_.data_dir), {}));
  }

  shell::CommandTable table_ = [] {
    shell::CommandTable t;
    register_settings_commands(t);
    return t;
  }();
  testing::FakeApp app_;
};

// With no settings file, get_settings replies with the default values, and get_keybinds does the
// same for keybinds. The reply is compact JSON in field order.
TEST_F(SettingsCommands, MissingFileReadsAsDefaultsAndIsNotCreated) {
  auto reply = run("get_settings");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(
      *reply,
      R"({"accentColor":"#6366f1","allowAnalytics":true,"allowSounds":true,"allowAutoUpdate":true,)"
      R"("allowNotifications":true,"notificationType":"system","showDockIcon":true,"showTrayIcon":true,)"
      R"("startMinimized":false,"quitOnWindowClose":false,"theme":"system","liveTranscriptionEnabled":false})");
  // Reading creates the data folder, but not the file itself.
  EXPECT_TRUE(fs::is_directory(app_.data_dir));
  EXPECT_FALSE(fs::exists(file("settings.json")));
  EXPECT_EQ(run("get_keybinds").value_or(""),
            R"({"quit":"CmdOrCtrl+Q","reset":"CmdOrCtrl+R","micRecord":"Alt+M"})");
}

// A file that parses as JSON but lacks fields reads as the defaults, and its text is not
// rewritten.
TEST_F(SettingsCommands, UnparsableFileReadsAsDefaultsAndIsLeftAlone) {
  const char* damaged = R"({"accentColor":"#ff0000"})";
  write("settings.json", damaged);
  EXPECT_EQ(run("get_settings").value_or(""), settings_to_json(default_settings()));
  EXPECT_EQ(read("settings.json"), damaged);
}

// Unlike an unparsable file, a file that cannot be read (a byte that is not UTF-8, or a directory
// under the file's name) fails the command with the read error instead of falling back to
// defaults.
TEST_F(SettingsCommands, UnreadableFileFailsWithTheReadError) {
  write("settings.json", "{\"accentColor\":\"\xff\"}");
  EXPECT_EQ(error_of(run("get_settings")), "stream did not contain valid UTF-8");
  fs::create_directories(file("keybinds.json"));
  EXPECT_EQ(error_of(run("get_keybinds")), "Is a directory");
  // The read error comes before the name check, and nothing is written.
  EXPECT_EQ(error_of(run("set_keybind", {{"name", "nope"}, {"accelerator", "X"}})),
            "Is a directory");
  // The directory standing in for keybinds.json is still there, so the refused set_keybind wrote
  // nothing.
  EXPECT_TRUE(fs::is_directory(file("keybinds.json")));
}

// A regular file sits where the data folder should be, so the folder cannot be created and every
// command, reading or writing, fails.
TEST_F(SettingsCommands, DataFolderThatCannotBeMadeFailsEveryCommand) {
  fs::create_directories(app_.data_dir.parent_path());
  std::ofstream(app_.data_dir) << "a file where the folder should be";
  for (const char* command : {"get_settings", "get_keybinds"}) {
    auto reply = run(command);
    EXPECT_FALSE(reply) << command;
  }
  EXPECT_FALSE(run("set_settings", {{"settings", Json::parse(stored_settings_json)}}));
}

// set_settings replies "null". The file holds the pretty form: twelve field lines plus two brace
// lines make fourteen lines, and with no final line break that is 13 newline characters.
TEST_F(SettingsCommands, SetSettingsWritesFourteenLinesAndReadsBack) {
  ASSERT_EQ(run("set_settings", {{"settings", Json::parse(stored_settings_json)}}).value_or("x"),
            "null");
  std::string text = read("settings.json");
  EXPECT_EQ(text, settings_to_pretty_json(stored_settings()));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
  EXPECT_TRUE(text.starts_with("{\n  \"accentColor\": \"#ff0000\",\n"));
  EXPECT_TRUE(text.ends_with("  \"liveTranscriptionEnabled\": true\n}"));
  EXPECT_EQ(run("get_settings").value_or(""), stored_settings_json);
  // Only settings.json remains in the folder after the write.
  EXPECT_EQ(files_in_data_dir(), 1u) << "no temporary file is left behind";
}

// An unknown key does not stop the read. A later set_settings in the array form rewrites the whole
// file from its twelve values, so the unknown key disappears.
TEST_F(SettingsCommands, SetSettingsTakesTheArrayFormAndDropsUnknownKeys) {
  write("settings.json", std::string(R"({"extra":1,)") + (stored_settings_json + 1));
  EXPECT_EQ(run("get_settings").value_or(""), stored_settings_json);
  Json array = Json::array(
      {"#000000", true, true, true, true, "system", true, true, false, false, "light", false});
  ASSERT_TRUE(run("set_settings", {{"settings", array}}));
  EXPECT_EQ(read("settings.json").find("extra"), std::string::npos);
  EXPECT_NE(read("settings.json").find("\"theme\": \"light\""), std::string::npos);
}

// Every bad argument fails with the argument and command named before the reader's message. The
// file on disk must still hold the stored text after each case.
TEST_F(SettingsCommands, BadSettingsArgumentFailsAndKeepsTheFile) {
  write("settings.json", stored_settings_json);
  auto no_theme = Json::parse(stored_settings_json);
  no_theme.erase("theme");
  // no_two lacks both theme and accentColor, and the error names only accentColor, the one that
  // comes first in field order.
  auto no_two = no_theme;
  no_two.erase("accentColor");
  auto bad_flag = Json::parse(stored_settings_json);
  bad_flag["startMinimized"] = "yes";
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"settings", no_theme}},
       "invalid args `settings` for command `set_settings`: missing field `theme`"},
      {{{"settings", no_two}},
       "invalid args `settings` for command `set_settings`: missing field `accentColor`"},
      {{{"settings", bad_flag}},
       "invalid args `settings` for command `set_settings`: invalid type: string \"yes\", expected "
       "a boolean"},
      {{{"settings", Json::array({"#fff"})}},
       "invalid args `settings` for command `set_settings`: invalid length 1, expected struct "
       "Settings with 12 "
       "elements"},
      {{{"settings", 5}},
       "invalid args `settings` for command `set_settings`: invalid type: integer `5`, expected "
       "struct Settings"},
      {Json::object(),
       "invalid args `settings` for command `set_settings`: command set_settings missing required "
       "key settings"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(run("set_settings", c.args)), c.error);
    EXPECT_EQ(read("settings.json"), stored_settings_json);
  }
}

// Setting one keybind with no file creates keybinds.json in the pretty form, with default values
// for the other two keybinds. An empty accelerator is accepted and stored as it is.
TEST_F(SettingsCommands, SetKeybindCreatesTheFileWithDefaultsForTheOthers) {
  ASSERT_EQ(
      run("set_keybind", {{"name", "micRecord"}, {"accelerator", "Alt+Shift+R"}}).value_or("x"),
      "null");
  EXPECT_EQ(read("keybinds.json"),
            "{\n  \"quit\": \"CmdOrCtrl+Q\",\n  \"reset\": \"CmdOrCtrl+R\",\n  \"micRecord\": "
            "\"Alt+Shift+R\"\n}");
  ASSERT_TRUE(run("set_keybind", {{"name", "quit"}, {"accelerator", ""}}));
  EXPECT_EQ(run("get_keybinds").value_or(""),
            R"({"quit":"","reset":"CmdOrCtrl+R","micRecord":"Alt+Shift+R"})");
}

// Unlike get_settings, which leaves a damaged file alone, set_keybind replaces a file it cannot
// parse with a valid one: defaults plus the one change.
TEST_F(SettingsCommands, SetKeybindOnDamagedFileReplacesItWithAValidOne) {
  write("keybinds.json", "{not json");
  ASSERT_TRUE(run("set_keybind", {{"name", "reset"}, {"accelerator", "F5"}}));
  EXPECT_EQ(run("get_keybinds").value_or(""),
            R"({"quit":"CmdOrCtrl+Q","reset":"F5","micRecord":"Alt+M"})");
}

// Keybind names match exactly: case and a leading space both count, and the name is echoed
// verbatim after "Unknown keybind: ". Missing or mistyped arguments fail before any file work, so
// no keybinds.json is created.
TEST_F(SettingsCommands, SetKeybindRefusals) {
  struct Case {
    Json args;
    std::string error;
  } cases[] = {
      {{{"name", "Quit"}, {"accelerator", "X"}}, "Unknown keybind: Quit"},
      {{{"name", " quit"}, {"accelerator", "X"}}, "Unknown keybind:  quit"},
      {{{"accelerator", "X"}},
       "invalid args `name` for command `set_keybind`: command set_keybind missing required key "
       "name"},
      {{{"name", 1}, {"accelerator", 2}},
       "invalid args `name` for command `set_keybind`: invalid type: integer `1`, expected a "
       "string"},
      {{{"name", "quit"}, {"accelerator", nullptr}},
       "invalid args `accelerator` for command `set_keybind`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(run("set_keybind", c.args)), c.error);
  EXPECT_FALSE(fs::exists(file("keybinds.json")));
}

// Three threads each set their own keybind repeatedly. Each set reads the file, changes one name
// and writes it back. If two of these overlapped, one thread's change would be lost, and the final
// file would not show every name at its last value.
TEST_F(SettingsCommands, OverlappingKeybindUpdatesAreNotLost) {
  constexpr int rounds = 50;
  const char* names[] = {"quit", "reset", "micRecord"};
  std::vector<std::thread> threads;
  for (const char* name : names) {
    threads.emplace_back([&, name] {
      // i runs from 0 to 50 inclusive, so each thread's last value ends in "50".
      for (int i = 0; i <= rounds; ++i)
        ASSERT_TRUE(run("set_keybind",
                        {{"name", name}, {"accelerator", std::string(name) + std::to_string(i)}}));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(run("get_keybinds").value_or(""),
            R"({"quit":"quit50","reset":"reset50","micRecord":"micRecord50"})");
  EXPECT_EQ(files_in_data_dir(), 1u);
}

// A FIFO, a link to a FIFO, or a link to a device under either file name fails every command with
// "<name> is not a regular file", for both reads and writes. The entry is left in place rather
// than replaced.
TEST_F(SettingsCommands, OnlyARegularFileIsReadOrReplaced) {
  // Each kind of name is made anew for both files; a FIFO must not stall a command (which holds
  // the files lock) waiting for a writer, and a device must not be read as the file.
  struct Case {
    const char* kind;
    void (*make)(const fs::path&);
  } cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"symbolic link to a FIFO",
       [](const fs::path& p) {
         // The FIFO sits beside the link, under the link's name plus ".fifo".
         fs::path fifo = p.string() + ".fifo";
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
         fs::create_symlink(fifo, p);
       }},
      {"symbolic link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each kind starts from an empty folder, so earlier FIFOs or links cannot collide with the new
    // ones.
    fs::remove_all(app_.data_dir);
    fs::create_directories(app_.data_dir);
    c.make(file("settings.json"));
    c.make(file("keybinds.json"));
    EXPECT_EQ(error_of(run("get_settings")), "settings.json is not a regular file");
    EXPECT_EQ(error_of(run("get_keybinds")), "keybinds.json is not a regular file");
    EXPECT_EQ(error_of(run("set_keybind", {{"name", "quit"}, {"accelerator", "X"}})),
              "keybinds.json is not a regular file");
    EXPECT_EQ(error_of(run("set_settings", {{"settings", Json::parse(stored_settings_json)}})),
              "settings.json is not a regular file");
    EXPECT_FALSE(fs::is_regular_file(file("settings.json"))) << "left in place";
    EXPECT_FALSE(fs::is_regular_file(file("keybinds.json"))) << "left in place";
  }
  // A symbolic link to a regular file is still followed.
  fs::remove_all(app_.data_dir);
  // A link to a regular file inside the data folder is read through as usual.
  write("real.json", stored_settings_json);
  fs::create_symlink(file("real.json"), file("settings.json"));
  EXPECT_EQ(run("get_settings").value_or(""), stored_settings_json);
}

// The quick answer repeats the last reply only while the file is as it was read; any change,
// whoever makes it, sends the call to the reading body again.
TEST_F(SettingsCommands, TheQuickAnswerRepeatsTheLastReadOnlyWhileTheFileStandsStill) {
  // The reply get_settings gives when no file exists.
  const std::string defaults = settings_to_json(default_settings());
  EXPECT_EQ(quick("get_settings"), "(none)") << "nothing read yet";
  EXPECT_EQ(run("get_settings").value_or(""), defaults);
  // A missing file is a result too, and it stays valid while the file is still absent.
  EXPECT_EQ(quick("get_settings"), defaults) << "a missing file stays missing";

  write("settings.json", stored_settings_json);
  EXPECT_EQ(quick("get_settings"), "(none)") << "the file appeared";
  EXPECT_EQ(run("get_settings").value_or(""), stored_settings_json);
  EXPECT_EQ(quick("get_settings"), stored_settings_json) << "kept however recent the write";
  EXPECT_EQ(quick("get_settings"), stored_settings_json) << "a look changes nothing";
  // Each file keeps its own reply: reading keybinds neither fills in nor clears the settings
  // reply.
  EXPECT_EQ(quick("get_keybinds"), "(none)") << "each file keeps its own reply";
  EXPECT_EQ(run("get_keybinds").value_or(""), keybinds_to_json(default_keybinds()));
  EXPECT_EQ(quick("get_settings"), stored_settings_json) << "reading the other file";

  // A data folder that became a file: the body reports it, the quick answer does not hide it.
  fs::remove_all(app_.data_dir);
  // The data folder is replaced by a regular file with the same path.
  std::ofstream(app_.data_dir) << "a file where the folder should be";
  EXPECT_EQ(quick("get_settings"), "(none)");
  EXPECT_FALSE(run("get_settings"));
  // A failed read is never repeated by the quick path, so the next call reaches the body again.
  EXPECT_EQ(quick("get_settings"), "(none)") << "a failure is not kept";

  // The regular file standing where the folder was is removed, so write() can make the folder
  // again.
  fs::remove(app_.data_dir);
  write("settings.json", stored_settings_json);
  EXPECT_EQ(run("get_settings").value_or(""), stored_settings_json);
  // A second FakeApp gives the same command another data folder. The quick path declines for it,
  // and asking does not drop the reply kept for app_.
  testing::FakeApp other;
  shell::Invocation call{"get_settings", Json::object(), "main", {}};
  EXPECT_FALSE(table_.lookup("get_settings")->quick(other, call)) << "another data folder";
  EXPECT_EQ(quick("get_settings"), stored_settings_json) << "its own folder again";
}

// Each change ends the kept reply at once, even one made just after the read that leaves the
// file's size and modification time as they were (file times come from a coarse clock).
TEST_F(SettingsCommands, EveryChangeOfTheFileEndsTheKeptReply) {
  const std::string defaults = settings_to_json(default_settings());
  // Six characters from offset 16, which is where the accent colour value starts, become "00ff00".
  // The text differs but its length, and so the file's size, stays the same.
  const std::string same_size = std::string(stored_settings_json).replace(16, 6, "00ff00");
  // Placed beside the data folder, not in it, so removing the folder leaves it alone. The
  // hard-link case also needs it to be in another folder.
  const fs::path outside = app_.data_dir.parent_path() / "outside.json";
  // Opening for both input and output does not truncate, so the existing file is overwritten in
  // place, keeping its inode.
  auto overwrite = [](const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << text;
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;  // before the read that is kept
    std::string before;
    std::function<void()> change;
    std::string after;
  } cases[] = {
      {"rewritten in place at the same size", [&] { write("settings.json", stored_settings_json); },
       stored_settings_json, [&] { write("settings.json", same_size); }, same_size},
      {"overwritten without truncating, its modification time put back",
       [&] { write("settings.json", stored_settings_json); }, stored_settings_json,
       [&] {
         // The times are recorded before the overwrite and put back afterwards, so the size and
         // the modification time both match what the kept read saw.
         struct stat st {};
         ASSERT_EQ(::stat(file("settings.json").c_str(), &st), 0);
         overwrite(file("settings.json"), same_size);
         timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file("settings.json").c_str(), times, 0), 0);
       },
       same_size},
      {"replaced by a rename over it", [&] { write("settings.json", stored_settings_json); },
       stored_settings_json,
       [&] {
         // The new text is written under another name and renamed over the file, so the path now
         // names a different file.
         write("settings.json.new", same_size);
         fs::rename(file("settings.json.new"), file("settings.json"));
       },
       same_size},
      {"removed", [&] { write("settings.json", stored_settings_json); }, stored_settings_json,
       [&] { fs::remove(file("settings.json")); }, defaults},
      {"made where there was none", [] {}, defaults,
       [&] { write("settings.json", stored_settings_json); }, stored_settings_json},
      {"written by the program itself", [&] { write("settings.json", stored_settings_json); },
       stored_settings_json,
       [&] {
         // A write by set_settings must also end the kept reply, not just changes made outside the
         // program.
         ASSERT_TRUE(run("set_settings", {{"settings", Json::parse(same_size)}}));
       },
       same_size},
      {"edited through a hard link in another folder",
       [&] {
         write("settings.json", stored_settings_json);
         // The second name is in another folder, so a later edit through it changes the file's
         // contents without touching anything in the data folder.
         fs::create_hard_link(file("settings.json"), outside);
       },
       stored_settings_json, [&] { overwrite(outside, same_size); }, same_size},
      {"the target of its symbolic link edited",
       [&] {
         std::ofstream(outside, std::ios::binary) << stored_settings_json;
         fs::create_symlink(outside, file("settings.json"));
       },
       stored_settings_json, [&] { overwrite(outside, same_size); }, same_size},
      {"the data folder removed and made again",
       [&] { write("settings.json", stored_settings_json); }, stored_settings_json,
       [&] {
         // The whole folder is removed and made again, with a same-size file at the same path.
         fs::remove_all(app_.data_dir);
         write("settings.json", same_size);
       },
       same_size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty data folder with no outside file, so one case's links or
    // times cannot carry into the next.
    fs::remove_all(app_.data_dir);
    fs::remove(outside);
    fs::create_directories(app_.data_dir);
    c.prepare();
    EXPECT_EQ(run("get_settings").value_or(""), c.before);
    EXPECT_EQ(quick("get_settings"), c.before) << "kept while the file stands still";
    c.change();
    EXPECT_EQ(quick("get_settings"), "(none)") << "the change was noticed";
    EXPECT_EQ(run("get_settings").value_or(""), c.after);
    EXPECT_EQ(quick("get_settings"), c.after) << "the new reply is kept";
  }
}

// Error texts from the file system stay in English even when a German locale is active.
TEST_F(SettingsCommands, FileErrorsAreEnglishUnderAGermanLocale) {
  PELMOR_UNDER_GERMAN_LOCALE(german);
  fs::create_directories(file("keybinds.json"));
  EXPECT_EQ(error_of(run("get_keybinds")), "Is a directory");
  // A data folder that is a file: the folder cannot be made.
  fs::remove_all(app_.data_dir);
  fs::create_directories(app_.data_dir.parent_path());
  std::ofstream(app_.data_dir) << "a file where the folder should be";
  // The data folder's path names a regular file, so making the folder fails with "Not a
  // directory".
  EXPECT_EQ(error_of(run("get_settings")), "Not a directory");
}

}  // namespace
}  // namespace pelmor::settings
