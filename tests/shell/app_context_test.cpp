#include "shell/app_context.hpp"

#include <gtest/gtest.h>

#include "foundation/json_value.hpp"
#include "shell/bridge_script.hpp"

namespace pelmor::shell {

using foundation::Json;

namespace {

TEST(BridgeScript, CarriesTheWindowLabelAsAStringAndThePluginScripts) {
  auto script = bridge_script("ma\"in", true, {"window.__PELMOR__.clipboard = {};", ""});
  EXPECT_NE(script.find(R"(windowLabel: "ma\"in")"), std::string::npos);
  EXPECT_NE(script.find("window.__PELMOR__.clipboard = {};"), std::string::npos);
  EXPECT_EQ(script.find("__WINDOW_LABEL__"), std::string::npos);
  // Without the global interface neither the global object nor facility scripts are injected.
  auto internal_only = bridge_script("main", false, {"window.__PELMOR__.clipboard = {};"});
  EXPECT_EQ(internal_only.find("window.__PELMOR__ ="), std::string::npos);
  EXPECT_EQ(internal_only.find("clipboard"), std::string::npos);
}

TEST(BridgeScript, EventsTravelAsTheirNameAndPayloadInOneArray) {
  // The page parses the frame's text, so the payload is never run as code.
  EXPECT_EQ(event_frame_text("pi\"ng", R"({"a":"</script>"})"), R"(["pi\"ng",{"a":"</script>"}])");
  EXPECT_EQ(Json::parse(event_frame_text("x", "[1,{}]")), Json::parse(R"(["x",[1,{}]])"));
  EXPECT_EQ(encode_failure("Command x not found"), "0\"Command x not found\"");
}

// Calls and replies share messages: each frame must come out as it went in, whatever its text
// holds, with its length counted in the page's UTF-16 units.
TEST(BridgeFrames, ReadBackWhatWasAppended) {
  struct Case {
    std::string id, lead, text;
    std::string framed;  // as the page's frame() writes it
  };
  const Case cases[] = {
      {"1", "1", "null", "1:5:1null"},
      {"12", "", R"(0"1:2:")", R"(12:7:0"1:2:")"},
      {"3", "", "", "3:0:"},
      {"4", "1", "\"\xC3\xA9\xF0\x9F\x98\x80\"", "4:6:1\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"e", "", "[\"a:b\",\"9:9:\"]", "e:14:[\"a:b\",\"9:9:\"]"},
  };
  std::string all;
  for (const auto& c : cases) {
    std::string one;
    append_frame(one, c.id, c.lead, c.text);
    EXPECT_EQ(one, c.framed);
    all += one;
  }
  auto frames = read_frames(all);
  ASSERT_EQ(frames.size(), std::size(cases));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].id, cases[i].id);
    EXPECT_EQ(frames[i].text, cases[i].lead + cases[i].text);
  }
}

TEST(BridgeFrames, StopAtTheFirstMalformedFrame) {
  struct Case {
    std::string message;
    std::vector<std::string> texts;
  } cases[] = {
      {"1:2:ab2:x:cd", {"ab"}},         // a length that is no number
      {"1:2:ab2::cd", {"ab"}},          // no length at all
      {"1:2:ab2:3:cd", {"ab"}},         // longer than what is left
      {"1:1:\xF0\x9F\x98\x80", {}},    // ends inside a surrogate pair
      {"1:1:\xFF", {}},                 // not UTF-8
      {"1:2:ab2", {"ab"}},              // cut short
      {"1:99999999999999999999999:a", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const auto& frame : read_frames(c.message)) texts.emplace_back(frame.text);
    EXPECT_EQ(texts, c.texts) << c.message;
  }
}

TEST(BridgeFrames, SendInvalidTextAsThePageWillCountIt) {
  std::string one;
  append_frame(one, "7", "1", "\"a\xFF\"");
  EXPECT_EQ(one, "7:5:1\"a\xEF\xBF\xBD\"");
}

TEST(BridgeFrames, NameTheLeadingCommandOnlyAsThePageWritesIt) {
  struct Case {
    std::string text, name;
  } cases[] = {
      {R"({"cmd":"plugin:app|version","args":{}})", "plugin:app|version"},
      {R"({"cmd":"get_settings"})", "get_settings"},
      {R"({"args":{},"cmd":"get_settings"})", ""},
      {R"({"cmd":"get_\u0073ettings","args":{}})", ""},
      {R"({"cmd":"unterminated)", ""},
      {R"( {"cmd":"get_settings"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_command(c.text), c.name) << c.text;
}

// The reply crosses to the page as a C string: no byte of an error may end it early, and the
// page's JSON.parse must give back the text exactly.
TEST(BridgeScript, ErrorTextsKeepEveryCharacter) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  const Case cases[] = {
      {std::string("Unknown keybind: quit\0", 22), R"(0"Unknown keybind: quit\u0000")"},
      {std::string("a\0b\0", 4), R"(0"a\u0000b\u0000")"},
      {"line\nbreak \"quoted\" back\\slash", R"(0"line\nbreak \"quoted\" back\\slash")"},
      {"", R"(0"")"},
  };
  for (const auto& c : cases) {
    std::string encoded = encode_failure(c.text);
    EXPECT_EQ(encoded, c.encoded);
    EXPECT_EQ(encoded.find('\0'), std::string::npos);
    EXPECT_EQ(Json::parse(encoded.substr(1)).get<std::string>(), c.text);
  }
}

}  // namespace
}  // namespace pelmor::shell
