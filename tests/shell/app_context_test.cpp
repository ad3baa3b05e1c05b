#include "shell/app_context.hpp"

#include <gtest/gtest.h>

#include "shell/bridge_script.hpp"

namespace pelmor::shell {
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

TEST(BridgeScript, EventPayloadsTravelAsStrings) {
  EXPECT_EQ(
      event_script("ping", R"({"a":"</script>"})"),
      R"(window.__PELMOR_INTERNALS__ && window.__PELMOR_INTERNALS__.dispatchEvent("ping", JSON.parse("{\"a\":\"</script>\"}"));)");
  EXPECT_EQ(encode_failure("Command x not found"), "0\"Command x not found\"");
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
