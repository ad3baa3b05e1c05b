/*
 * Exercises the shell's facility plugins by calling each one through call_plugin against a FakeApp
 * and comparing the reply text or the error text. Launchers and clipboard writers are injected as
 * lambdas that record what reached them, so a test can show that a refused call never got as far
 * as the outside world. The opener is checked as a bare URL rule and with a list of sites, passed
 * either directly or through the "shell" facility setting. Other tests pin the shape of the OS
 * script's JSON, how the save dialog handles its arguments, the refusals from fs and http, and the
 * order in which make_facilities builds its twelve plugins.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "plugin_call.hpp"
#include "shell/plugins/facilities.hpp"
#include "shell/plugins/opener.hpp"

namespace pelmor::shell::plugins {
namespace {

using testing::call_plugin;
using testing::error_of;

// Each row pairs an address with whether url_may_be_opened accepts it. The scheme is matched
// without regard to case. An empty host, a space or newline inside the address, a leading dash,
// and any scheme other than http, https, mailto and tel are refused.
TEST(Opener, OnlyMailTelAndWebAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/path?q=1", true},
      {"http://localhost:3001/", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true},
      {"tel:+15551234", false},  // needs a word character after the scheme
      {"tel:5551234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"https://", false},
      {"https:///x", false},
      {"ftp://example.org", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n--help", false},
      {"-https://example.org", false},
      {"", false},
  };
  // Streaming the URL into the failure message names the row that failed, since the loop has no
  // other label.
  for (const auto& c : cases) EXPECT_EQ(url_may_be_opened(c.url), c.allowed) << c.url;
}

// Only one address is ever pushed to launched, so the final comparison proves that the refused
// schemes, the call with a "with" program and the execute command all stopped before the launcher.
TEST(Opener, RefusedAddressesNeverReachTheLauncher) {
  std::vector<std::string> launched;
  auto opener = make_opener([&](const std::string& url) -> Status {
    launched.push_back(url);
    return {};
  });
  testing::FakeApp app;
  // value_or("x") turns an error into "x", so only a successful call that answers JSON null can
  // equal "null".
  EXPECT_EQ(call_plugin(*opener, app, "open", {{"path", "https://example.org/"}}).value_or("x"),
            "null");
  EXPECT_EQ(error_of(call_plugin(*opener, app, "open", {{"path", "file:///etc/passwd"}})),
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(error_of(call_plugin(*opener, app, "open", {{"path", "javascript:alert(1)"}})),
            "Not allowed to open url javascript:alert(1)");
  // An extra "with" argument makes even an allowed address fail; only the failure is checked, not
  // its text.
  EXPECT_FALSE(
      call_plugin(*opener, app, "open", {{"path", "https://example.org/"}, {"with", "sh"}}));
  EXPECT_EQ(error_of(call_plugin(*opener, app, "execute", {{"program", "sh"}})),
            "plugin:shell|execute is not supported");
  EXPECT_EQ(launched, std::vector<std::string>{"https://example.org/"});
}

// With a site list of one entry, the opener refuses addresses the general rule would accept:
// another host, a host that merely begins with the site's name, the same host over http, and a
// mailto address. Only the path under the listed site reaches the launcher.
TEST(Opener, GivenSitesOnlyTheirAddressesAreOpened) {
  std::vector<std::string> launched;
  auto opener = make_opener(
      [&](const std::string& url) -> Status {
        launched.push_back(url);
        return {};
      },
      {"https://pelmor.app/"});
  testing::FakeApp app;
  for (std::string url : {"https://example.org/?leak=1", "https://pelmor.app.example.org/",
                          "http://pelmor.app/privacy", "mailto:someone@example.org"}) {
    EXPECT_EQ(error_of(call_plugin(*opener, app, "open", {{"path", url}})),
              "Not allowed to open url " + url);
  }
  EXPECT_EQ(
      call_plugin(*opener, app, "open", {{"path", "https://pelmor.app/privacy"}}).value_or("x"),
      "null");
  EXPECT_EQ(launched, std::vector<std::string>{"https://pelmor.app/privacy"});
}

TEST(Opener, TheFacilitySettingNamesTheSites) {
  FacilityOptions options;
  // The settings go facility name, then key, then a JSON array of sites. The opener takes the
  // "shell" entry, and it comes first in the build order, which is why all.at(0) reaches it.
  options.settings = {{"shell", {{"open", foundation::Json::array({"https://pelmor.app/"})}}}};
  auto all = make_facilities(std::move(options));
  testing::FakeApp app;
  // example.org passes the general rule, so its refusal shows that the setting took effect.
  EXPECT_EQ(error_of(call_plugin(*all.at(0), app, "open", {{"path", "https://example.org/"}})),
            "Not allowed to open url https://example.org/");
}

// The launcher's own failure text reaches the page unchanged, without the "Not allowed" prefix.
TEST(Opener, LaunchFailureIsReported) {
  auto opener = make_opener(
      [](const std::string&) -> Status { return fail("failed to start xdg-open: No such file"); });
  testing::FakeApp app;
  EXPECT_EQ(error_of(call_plugin(*opener, app, "open", {{"path", "https://example.org/"}})),
            "failed to start xdg-open: No such file");
}

// Only write_text is served. A non-string text argument is refused with a message naming the
// argument, the command, the value received and the type expected, and read_text is unsupported.
TEST(Clipboard, WritesTextOnly) {
  std::vector<std::string> written;
  auto clipboard = make_clipboard([&](const std::string& text) -> Status {
    written.push_back(text);
    return {};
  });
  testing::FakeApp app;
  EXPECT_EQ(call_plugin(*clipboard, app, "write_text", {{"text", "a transcript"}}).value_or("x"),
            "null");
  EXPECT_EQ(
      error_of(call_plugin(*clipboard, app, "write_text", {{"text", 5}})),
      "invalid args `text` for command `write_text`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of(call_plugin(*clipboard, app, "read_text")),
            "plugin:clipboard|read_text is not supported");
  // A single entry confirms that neither refused call touched the writer.
  EXPECT_EQ(written, std::vector<std::string>{"a transcript"});

  auto failing =
      make_clipboard([](const std::string&) -> Status { return fail("clipboard busy"); });
  // A writer that fails passes its own message through as the call's error.
  EXPECT_EQ(error_of(call_plugin(*failing, app, "write_text", {{"text", "x"}})), "clipboard busy");
}

// A missing code exits with 0, as the recorded {3, 0} shows. A code given as a string is refused
// and never reaches the app's exit.
TEST(Process, ExitTakesTheCode) {
  auto process = make_process();
  testing::FakeApp app;
  EXPECT_TRUE(call_plugin(*process, app, "exit", {{"code", 3}}));
  EXPECT_TRUE(call_plugin(*process, app, "exit"));
  EXPECT_FALSE(call_plugin(*process, app, "exit", {{"code", "3"}}));
  EXPECT_EQ(app.exit_codes, (std::vector<int>{3, 0}));
}

// The keys appear in a fixed order and an absent locale becomes JSON null. The object is frozen
// and stored only when window.__PELMOR_INTERNALS__ exists, so a page without that object is left
// alone.
TEST(Os, PlatformDataHoldsEveryKeyInOrder) {
  EXPECT_EQ(os_init_script({"linux", "aarch64", "unix", "linux", "6.1.0", "", std::nullopt}),
            "var i = window.__PELMOR_INTERNALS__; if (i) { i.os = Object.freeze("
            R"({"platform":"linux","arch":"aarch64","family":"unix","os_type":"linux",)"
            R"("version":"6.1.0","exe_extension":"","locale":null}); })");
}

TEST(Os, PlatformDataIsPlacedInThePage) {
  OsInfo info{"linux", "x86_64", "unix", "linux", "6.1.0", "", "en-US"};
  std::string script = os_init_script(info);
  EXPECT_NE(script.find("window.__PELMOR_INTERNALS__"), std::string::npos);
  EXPECT_NE(script.find("\"platform\":\"linux\""), std::string::npos);
  EXPECT_NE(script.find("\"locale\":\"en-US\""), std::string::npos);
  info.locale.reset();
  // A value holding a quote and a closing script tag checks that values pass through JSON string
  // escaping; the expected text shows the quote escaped with a backslash.
  info.version = "\"</script>";
  script = os_init_script(info);
  EXPECT_NE(script.find("\"locale\":null"), std::string::npos);
  EXPECT_NE(script.find("\"version\":\"\\\"</script>\""), std::string::npos)
      << "values are JSON-escaped";

  // make_os is built here without an OsInfo. The platform command answers a JSON-quoted string,
  // and hostname is not served.
  auto os = make_os();
  testing::FakeApp app;
  EXPECT_EQ(call_plugin(*os, app, "platform").value_or(""), "\"linux\"");
  EXPECT_EQ(error_of(call_plugin(*os, app, "hostname")), "plugin:os|hostname is not supported");
}

// Each reading command refuses even a file that exists under the app's root, with the message
// naming the path, and a refused mkdir leaves no folder behind.
TEST(Scopes, EveryPathAndAddressIsRefused) {
  testing::FakeApp app;
  std::ofstream(app.root / "secret") << "x";
  auto fs = make_fs();
  for (const char* command :
       {"exists", "read_file", "read_text_file", "read_dir", "mkdir", "read_text_file_lines"}) {
    EXPECT_EQ(error_of(call_plugin(*fs, app, command, {{"path", (app.root / "secret").string()}})),
              "forbidden path: " + (app.root / "secret").string())
        << command;
  }
  EXPECT_FALSE(call_plugin(*fs, app, "mkdir", {{"path", (app.root / "made").string()}}));
  EXPECT_FALSE(std::filesystem::exists(app.root / "made"));
  EXPECT_EQ(error_of(call_plugin(*fs, app, "write_file", {{"path", "/tmp/x"}})),
            "plugin:fs|write_file is not supported");

  auto http = make_http();
  // The http facility refuses a loopback address as outside its scope, and fetch_send with a
  // resource id that no fetch produced gets an unknown-id error.
  EXPECT_EQ(error_of(call_plugin(*http, app, "fetch",
                                 {{"clientConfig", {{"url", "http://127.0.0.1:3001/"}}}})),
            "url not allowed on the configured scope: http://127.0.0.1:3001/");
  EXPECT_EQ(error_of(call_plugin(*http, app, "fetch_send", {{"rid", 1}})), "unknown resource id");
}

// Each unused facility answers in the form "plugin:<name>|<command> is not supported", the same
// form the opener, clipboard, os and fs use for commands they do not serve.
TEST(UnusedFacilities, AnswerNotSupported) {
  testing::FakeApp app;
  auto store = make_store();
  auto shortcut = make_global_shortcut();
  auto notification = make_notification();
  EXPECT_EQ(error_of(call_plugin(*store, app, "get", {{"key", "a"}})),
            "plugin:store|get is not supported");
  EXPECT_EQ(error_of(call_plugin(*shortcut, app, "register", {{"shortcut", "Alt+M"}})),
            "plugin:global-shortcut|register is not supported");
  EXPECT_EQ(error_of(call_plugin(*notification, app, "notify")),
            "plugin:notification|notify is not supported");
}

// Only the last component of defaultPath is kept, so the shell's dialog sees "passwd" as a file
// name rather than a folder to start in; the title and filters pass through as given.
TEST(Dialog, SaveUsesTheShellsDialogWithAFileNameOnly) {
  testing::FakeApp app;
  auto dialog = make_dialog();
  app.dialog_answer = "/home/u/out.csv";
  auto reply = call_plugin(*dialog, app, "save",
                           {{"options",
                             {{"title", "Export"},
                              {"defaultPath", "/etc/passwd"},
                              {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}});
  // The chosen path comes back as a JSON string, and a dialog with no answer gives JSON null.
  EXPECT_EQ(reply.value_or(""), "\"/home/u/out.csv\"");
  ASSERT_EQ(app.dialogs_shown.size(), 1u);
  EXPECT_EQ(app.dialogs_shown[0].title, "Export");
  EXPECT_EQ(app.dialogs_shown[0].default_file_name, "passwd");
  ASSERT_EQ(app.dialogs_shown[0].filters.size(), 1u);
  EXPECT_EQ(app.dialogs_shown[0].filters[0].extensions, std::vector<std::string>{"csv"});
  app.dialog_answer.reset();
  EXPECT_EQ(call_plugin(*dialog, app, "save").value_or(""), "null");
  EXPECT_EQ(error_of(call_plugin(*dialog, app, "open")), "plugin:dialog|open is not supported");
  // While another dialog is open the shell refuses, and the page is told so.
  app.dialog_refusal = std::string(shell::kDialogAlreadyOpen);
  EXPECT_EQ(error_of(call_plugin(*dialog, app, "save")),
            "Another dialog is already open: close it first");
}

// The names come out in build order, and indexed access such as all.at(0) for the shell facility
// depends on that order.
TEST(Facilities, TwelveInTheBuildersOrder) {
  FacilityOptions options;
  options.current_version = "1.1.5";
  auto all = make_facilities(std::move(options));
  std::vector<std::string> names;
  for (const auto& p : all) names.emplace_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string>{"shell", "fs", "dialog", "notification", "clipboard",
                                             "process", "os", "http", "store", "global-shortcut",
                                             "recorder", "updater"}));
}

}  // namespace
}  // namespace pelmor::shell::plugins
