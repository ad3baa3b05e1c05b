/*
 * Exercises the Dispatcher, which takes a page message (origin, window label, body), checks the
 * origin and window, the size, the nesting depth and the text, then reads one call or a batch of
 * call texts and routes each to the built-in event and app facilities, to a Plugin after its grant
 * check, or to the command table through invoke_handler. DispatchFixture builds a table with two
 * song commands and a recording plugin; its send helper makes a fresh Dispatcher for every message
 * and expects exactly one answer at once. body_runs counts command bodies that ran, so a refusal
 * is shown never to reach one.
 */
#include "shell/dispatch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "fake_app.hpp"
#include "lib/invoke_handler.hpp"
#include "shell/command_table.hpp"

namespace pelmor::shell {

using foundation::Json;
using foundation::json_string;
using foundation::kMaxJsonDepth;
using foundation::read_i64;
using foundation::read_text;

namespace {

// Answers every command of the "clipboard" facility with a JSON string of "plugin:" and the
// command it was given, and records that command. The expected "plugin:write_text" answer shows it
// receives the bare command, without the facility prefix.
class RecordingPlugin : public Plugin {
 public:
  std::string_view name() const override { return "clipboard"; }
  void invoke(const AppHandle&, Invocation call) override {
    seen.push_back(call.command);
    call.respond(json_string("plugin:" + call.command));
  }
  std::vector<std::string> seen;
};

// The checks a message gets unless the test brings its own grants: only the window "main", and
// there only the core event and app sets.
bool main_window_only(std::string_view label) {
  // An exact match, so labels that only begin with "main" are refused too.
  return label == "main";
}
bool core_sets_only(std::string_view label, std::string_view command) {
  // Table commands are not put to this check, since get_songs passes under it; only facility
  // commands are, and by default only those of event and app from window main.
  return main_window_only(label) &&
         (command.starts_with("plugin:event|") || command.starts_with("plugin:app|"));
}

struct DispatchFixture : ::testing::Test {
  DispatchFixture() {
    table.add("get_song", [this](const AppHandle&, const Invocation& call) -> Reply {
      // On a missing or mistyped id the body returns the argument error before counting, so
      // body_runs only counts runs that got past their arguments.
      auto id = required_arg<std::int64_t>(call, "id", read_i64);
      if (!id) return fail(id.error());
      ++body_runs;
      return std::string("{\"id\":" + std::to_string(*id) + "}");
    });
    table.add("get_songs", [this](const AppHandle&, const Invocation&) -> Reply {
      ++body_runs;
      return std::string("[]");
    });
    auto plugin = std::make_unique<RecordingPlugin>();
    // The raw pointer is taken before ownership moves into plugins; it stays valid while the
    // fixture holds that vector.
    recorder = plugin.get();
    plugins.push_back(std::move(plugin));
  }

  // The command handler the program installs, over this fixture's table.
  CommandHandler handler() {
    // The table is read when a call arrives, so commands a test adds after construction, such as
    // explodes, are found.
    return [this](const AppHandle& app, Invocation& call) {
      return pelmor::invoke_handler(table, app, call);
    };
  }

  // The defaults are the origin and window that pass; an empty grants falls back to
  // core_sets_only.
  Reply send(std::string body, std::string origin = "pelmor://localhost",
             std::string label = "main", GrantCheck grants = {}) {
    Identity identity;
    identity.product_name = "Pelmor";
    identity.version = "1.1.5";
    if (!grants) grants = core_sets_only;
    // Built anew on every send, so a plugin a test pushes before sending is part of it.
    Dispatcher dispatcher(plugins, handler(), std::move(grants), main_window_only, identity);
    std::optional<Reply> answer;
    int answers = 0;
    dispatcher.dispatch(
        app, {origin, label, std::move(body)},
        [&](Reply r) {
          answer = std::move(r);
          ++answers;
        },
        [](std::size_t index, Reply) { ADD_FAILURE() << "call " << index << " answered late"; });
    EXPECT_EQ(answers, 1);
    // When no answer came, the count check above has already failed, and the error text keeps the
    // comparison that follows from passing.
    return answer.value_or(fail("no answer"));
  }

  testing::FakeApp app;
  CommandTable table;
  std::vector<std::unique_ptr<Plugin>> plugins;
  RecordingPlugin* recorder = nullptr;
  int body_runs = 0;
};

TEST_F(DispatchFixture, RunsACommandByItsExactName) {
  // An argument the command does not read, such as extra, is ignored rather than refused.
  EXPECT_EQ(send(R"({"cmd":"get_song","args":{"id":7}})"), Reply(std::string("{\"id\":7}")));
  EXPECT_EQ(send(R"({"cmd":"get_songs","args":{"extra":1}})"), Reply(std::string("[]")));
  EXPECT_EQ(body_runs, 2);
}

TEST_F(DispatchFixture, NamesThatOnlyResembleACommandAreNotFound) {
  for (std::string name :
       {"GET_SONGS", "get_songs ", "get-songs", "get_song_", "", "plugin:clipboard"}) {
    auto reply = send(Json{{"cmd", name}, {"args", Json::object()}}.dump());
    ASSERT_FALSE(reply) << name;
    EXPECT_EQ(reply.error(), "Command " + name + " not found");
  }
  EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatchFixture, AnArgumentErrorStopsTheCallBeforeTheBody) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"cmd":"get_song","args":{}})",
       "invalid args `id` for command `get_song`: command get_song missing required key id"},
      {R"({"cmd":"get_song"})",
       "invalid args `id` for command `get_song`: command get_song missing required key id"},
      {R"({"cmd":"get_song","args":{"id":"7"}})",
       "invalid args `id` for command `get_song`: invalid type: string \"7\", expected i64"},
  };
  for (const auto& c : cases) {
    auto reply = send(c.body);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error(), c.error);
  }
  EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatchFixture, TakesMessagesOnlyFromTheOwnOriginAndAGrantedWindow) {
  auto foreign = send(R"({"cmd":"get_songs"})", "https://example.com");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "IPC from origin https://example.com is not allowed");
  // A look-alike origin is a different origin.
  EXPECT_FALSE(send(R"({"cmd":"get_songs"})", "pelmor://localhost.evil"));
  EXPECT_FALSE(send(R"({"cmd":"get_songs"})", "http://localhost"));
  EXPECT_FALSE(send(R"({"cmd":"get_songs"})", ""));
  // The origin passes here, so the refusal comes from the window check.
  auto window = send(R"({"cmd":"get_songs"})", "pelmor://localhost", "record-button");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error(), "IPC from window record-button is not allowed");
  EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatchFixture, AMessageBeyondTheLimitIsRefusedBeforeItIsRead) {
  // Padding inside a string keeps the call valid: only its size is at fault.
  auto call_of = [](std::size_t size) {
    std::string head = R"({"cmd":"get_song","args":{"id":7,"pad":")";
    std::string tail = "\"}}";
    // The result is exactly size bytes: head and tail plus the padding between them.
    // kMaxMessageBytes is 16777216, so the second call below is 16777217 bytes.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  // The limit is inclusive: a message of exactly kMaxMessageBytes is read and runs.
  EXPECT_EQ(send(call_of(kMaxMessageBytes)), Reply("{\"id\":7}"));
  EXPECT_EQ(send(call_of(kMaxMessageBytes + 1)),
            Reply(fail("Message too large: 16777217 bytes (the limit is 16 MiB)")));
  // Escaping the largest allowed call into a batch adds its quotes and brackets, which pushes the
  // whole message over the limit; it is refused on size without running, so body_runs stays at the
  // one run above.
  std::string batch = "[" + json_string(call_of(kMaxMessageBytes)) + "]";
  EXPECT_EQ(send(batch), Reply(fail("Message too large: " + std::to_string(batch.size()) +
                                    " bytes (the limit is 16 MiB)")));
  EXPECT_EQ(body_runs, 1);
}

TEST_F(DispatchFixture, MalformedMessagesAreRefused) {
  // An array is a batch; its refusals are in the batch cases.
  for (std::string body : {"", "not json", "5", R"({"args":{}})", R"({"cmd":5})"}) {
    auto reply = send(body);
    ASSERT_FALSE(reply) << body;
    EXPECT_EQ(reply.error(), "invalid IPC message: expected an object with a string `cmd`");
  }
}

// Nesting beyond the limit is refused before anything recursive touches the value, so the
// program survives a payload built to exhaust its stack.
TEST_F(DispatchFixture, MessagesNestedTooDeeplyAreRefused) {
  auto nested = [](std::size_t depth, std::string_view open, std::string_view close) {
    std::string out;
    // nested(depth, ...) wraps the number 1 in depth openers and as many closers.
    for (std::size_t i = 0; i < depth; ++i) out += open;
    out += "1";
    for (std::size_t i = 0; i < depth; ++i) out += close;
    return out;
  };
  const std::string refused = "invalid IPC message: JSON nested deeper than 512 levels";
  struct Case {
    std::string payload;
    bool accepted;
  };
  const Case cases[] = {
      // The message's own object and args take two levels of the limit.
      {nested(kMaxJsonDepth - 2, "[", "]"), true},
      {nested(kMaxJsonDepth - 1, "[", "]"), false},
      {nested(100000, "[", "]"), false},
      {nested(100000, "{\"a\":", "}"), false},
  };
  for (const auto& c : cases) {
    auto reply =
        send(R"({"cmd":"plugin:event|emit","args":{"event":"deep","payload":)" + c.payload + "}}");
    if (c.accepted) {
      EXPECT_EQ(reply, Reply(std::string("null"))) << c.payload.size();
    } else {
      ASSERT_FALSE(reply) << c.payload.size();
      EXPECT_EQ(reply.error(), refused);
    }
  }
  // Only the single accepted case emitted an event.
  EXPECT_EQ(app.events().size(), 1u);
  // The depth check also guards the args of a table command, before its body would run.
  auto deep_args = send(R"({"cmd":"get_songs","args":{"x":)" + nested(5000, "[", "]") + "}}");
  ASSERT_FALSE(deep_args);
  EXPECT_EQ(deep_args.error(), refused);
  EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatchFixture, InvalidTextIsNamedAsSuch) {
  const std::string invalid_text =
      "invalid IPC message: the message holds invalid text (a lone surrogate or bytes that are "
      "not UTF-8)";
  // A lone high surrogate, a lone low one between letters, a lone surrogate in cmd itself, and a
  // raw 0xFF byte all get the same error.
  const std::string bodies[] = {R"({"cmd":"get_songs","args":{"a":"\ud800"}})",
                                R"({"cmd":"get_songs","args":{"a":"x\udc00y"}})",
                                R"({"cmd":"\ud83d"})", "{\"cmd\":\"get_songs\xff\"}"};
  for (const auto& body : bodies) {
    auto reply = send(body);
    ASSERT_FALSE(reply) << body;
    EXPECT_EQ(reply.error(), invalid_text) << body;
  }
  // A well-formed pair is text like any other.
  EXPECT_EQ(send(R"({"cmd":"get_songs","args":{"a":"\ud83d\ude00"}})"), Reply(std::string("[]")));
  EXPECT_EQ(body_runs, 1);
}

class ThrowingPlugin : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  void invoke(const AppHandle&, Invocation call) override {
    // The answer is given before the throw; send's check of exactly one answer shows the throw
    // does not add a second.
    if (call.command == "answered") call.respond(reply_null());
    throw std::runtime_error("no display");
  }
};

TEST_F(DispatchFixture, BodiesThatThrowAnswerWithAnErrorText) {
  plugins.push_back(std::make_unique<ThrowingPlugin>());
  table.add("explodes", [](const AppHandle&, const Invocation&) -> Reply {
    // A thrown exception becomes the error text "NAME failed:" followed by what(), where NAME is
    // the full command, including any plugin prefix.
    throw std::logic_error("broken invariant");
  });
  // Granting everything lets the dialog commands through the grant check, so their throws are what
  // the cases test.
  auto all = [](std::string_view, std::string_view) { return true; };
  struct Case {
    std::string body;
    Reply reply;
  };
  const Case cases[] = {
      {R"({"cmd":"plugin:dialog|save"})", fail("plugin:dialog|save failed: no display")},
      // An answer given before the throw stays the only answer.
      {R"({"cmd":"plugin:dialog|answered"})", Reply(std::string("null"))},
      {R"({"cmd":"explodes"})", fail("explodes failed: broken invariant")},
      {R"({"cmd":"get_songs"})", Reply(std::string("[]"))},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.body, "pelmor://localhost", "main", all), c.reply);
}

TEST_F(DispatchFixture, PluginCommandsPassTheGrantCheck) {
  std::vector<std::pair<std::string, std::string>> asked;
  GrantCheck grants = [&](std::string_view label, std::string_view command) {
    asked.emplace_back(label, command);
    // Records every question asked and grants only write_text.
    return command == "plugin:clipboard|write_text";
  };
  EXPECT_EQ(send(R"({"cmd":"plugin:clipboard|write_text","args":{}})", "pelmor://localhost", "main",
                 grants),
            Reply(std::string("\"plugin:write_text\"")));
  // The grants come first: an ungranted command is refused as such, installed or not; a granted
  // one that no facility here carries is reported as unsupported; a facility name nobody knows
  // is not found, whatever the grants say.
  GrantCheck anything = [](std::string_view, std::string_view) { return true; };
  struct Refusal {
    const char* body;
    // A reference to one of the two checkers above, both of which outlive the loop.
    const GrantCheck& grants;
    const char* error;
  } refusals[] = {
      {R"({"cmd":"plugin:clipboard|read_text"})", grants,
       "plugin:clipboard|read_text not allowed: the capability grants of window main do not "
       "include it"},
      {R"({"cmd":"plugin:window|set_title"})", grants,
       "plugin:window|set_title not allowed: the capability grants of window main do not "
       "include it"},
      {R"({"cmd":"plugin:window|title"})", anything, "plugin:window|title is not supported"},
      {R"({"cmd":"plugin:nothing|here"})", anything, "Command plugin:nothing|here not found"},
  };
  for (const auto& r : refusals) {
    auto refused = send(r.body, "pelmor://localhost", "main", r.grants);
    ASSERT_FALSE(refused) << r.body;
    EXPECT_EQ(refused.error(), r.error);
  }
  // The refused clipboard call never reached the plugin.
  EXPECT_EQ(recorder->seen, std::vector<std::string>{"write_text"}) << "only the granted one ran";
  // The recording checker was asked for write_text and the two commands it then refused; the last
  // two cases used the other checker.
  ASSERT_EQ(asked.size(), 3u);
  for (const auto& [label, command] : asked) EXPECT_EQ(label, "main") << command;
}

TEST_F(DispatchFixture, WithoutChecksEveryPageIsRefused) {
  Identity identity;
  // With no grant check and no window check, every window is refused, main included, for table and
  // event commands alike. dispatch is called here without a late-reply callback.
  Dispatcher dispatcher(plugins, handler(), {}, {}, identity);
  for (const char* body : {R"({"cmd":"get_songs"})", R"({"cmd":"plugin:event|emit"})"}) {
    std::optional<Reply> answer;
    dispatcher.dispatch(app, {"pelmor://localhost", "main", body}, [&](Reply r) { answer = r; });
    ASSERT_TRUE(answer) << body;
    EXPECT_EQ(*answer, Reply(fail("IPC from window main is not allowed"))) << body;
  }
  EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatchFixture, GrantsRefuseAFacilityCommandBeforeItRuns) {
  // The default grants hold no clipboard command, so the plugin is never invoked.
  EXPECT_FALSE(send(R"({"cmd":"plugin:clipboard|write_text"})"));
  EXPECT_TRUE(recorder->seen.empty());
}

TEST_F(DispatchFixture, EmitBroadcastsThePayloadInItsOwnKeyOrder) {
  EXPECT_EQ(
      send(
          R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"z":1,"a":[true,null]}}})"),
      Reply(std::string("null")));
  EXPECT_EQ(send(R"({"cmd":"plugin:event|emit","args":{"event":"bare"}})"),
            Reply(std::string("null")));
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "ping");
  // The payload is passed on as its own JSON text, z before a, not reordered; an emit without a
  // payload sends "null".
  EXPECT_EQ(events[0].payload_json, R"({"z":1,"a":[true,null]})");
  EXPECT_EQ(events[1].payload_json, "null");
  auto nameless = send(R"({"cmd":"plugin:event|emit","args":{"payload":1}})");
  ASSERT_FALSE(nameless);
  // The argument error of a facility command names it without its prefix, as emit.
  EXPECT_EQ(nameless.error(),
            "invalid args `event` for command `emit`: command emit missing required key event");
}

TEST_F(DispatchFixture, TheAppFacilityAnswersTheIdentity) {
  // The app facility answers name and version from the Identity given to the Dispatcher, as JSON
  // strings; a command it lacks is refused.
  EXPECT_EQ(send(R"({"cmd":"plugin:app|version"})"), Reply(std::string("\"1.1.5\"")));
  EXPECT_EQ(send(R"({"cmd":"plugin:app|name"})"), Reply(std::string("\"Pelmor\"")));
  EXPECT_FALSE(send(R"({"cmd":"plugin:app|nope"})"));
}

// Several calls in one message: each is checked and answered on its own, in its place.
TEST_F(DispatchFixture, ABatchAnswersEachCallInItsPlace) {
  // A batch is an array of strings, each one the text of a call; "[]", a batch as text and
  // non-JSON are each refused as malformed calls.
  Json calls = Json::array({R"({"cmd":"get_song","args":{"id":7}})", R"({"cmd":"nope"})",
                            R"({"cmd":"plugin:app|version"})", R"({"cmd":"get_song","args":{}})",
                            "[]", R"(["{\"cmd\":\"get_songs\"}"])", "not json",
                            R"({"cmd":"plugin:window|close"})"});
  auto reply = send(calls.dump());
  ASSERT_TRUE(reply) << reply.error();
  // Each answer sits at the index of its call: "1" followed by the JSON result on success, or "0"
  // followed by the error as a JSON string.
  Json want = Json::array(
      {"1{\"id\":7}", "0\"Command nope not found\"", "1\"1.1.5\"",
       "0\"invalid args `id` for command `get_song`: command get_song missing required key id\"",
       "0\"invalid IPC message: expected an object with a string `cmd`\"",
       "0\"invalid IPC message: expected an object with a string `cmd`\"",
       "0\"invalid IPC message: expected an object with a string `cmd`\"",
       "0\"plugin:window|close not allowed: the capability grants of window main do not include "
       "it\""});
  EXPECT_EQ(Json::parse(*reply), want);
  // Only the first get_song ran; the second failed its arguments and the nested batch was refused.
  EXPECT_EQ(body_runs, 1) << "a batch inside a batch runs nothing";
}

// A call of the batch that goes to the pool (a quick answer that had none) must not hold up
// the others: they are answered as the batch is routed, and it alone when it is done.
TEST_F(DispatchFixture, ABatchIsAnsweredAtOnceAndItsPooledCallOnItsOwn) {
  struct HoldingApp : testing::FakeApp {
    // Keeps spawned tasks instead of running them, so a call sent to the pool stays open until the
    // test runs it.
    void spawn(std::function<void()> task) const override { held.push_back(std::move(task)); }
    mutable std::vector<std::function<void()>> held;
  } holding;
  Identity identity;
  identity.version = "1.1.5";
  Dispatcher dispatcher(plugins, handler(), core_sets_only, main_window_only, identity);
  std::vector<Reply> answers;
  std::vector<std::pair<std::size_t, Reply>> late;
  std::string body = Json::array({R"({"cmd":"plugin:app|version"})", R"({"cmd":"get_songs"})",
                                  R"({"cmd":"nope"})"})
                         .dump();
  dispatcher.dispatch(
      holding, {"pelmor://localhost", "main", body},
      [&](Reply r) { answers.push_back(std::move(r)); },
      [&](std::size_t index, Reply r) { late.emplace_back(index, std::move(r)); });
  // Only get_songs went to the pool; the version and the unknown command were answered while the
  // batch was routed.
  ASSERT_EQ(holding.held.size(), 1u);
  ASSERT_EQ(answers.size(), 1u) << "the batch waited for its pooled call";
  // The pooled call's place holds null in the batch answer.
  EXPECT_EQ(answers[0].value_or(""), R"(["1\"1.1.5\"",null,"0\"Command nope not found\""])");
  EXPECT_TRUE(late.empty());
  holding.held[0]();
  ASSERT_EQ(late.size(), 1u);
  // The late reply carries index 1, the place of get_songs in the batch.
  EXPECT_EQ(late[0].first, 1u);
  EXPECT_EQ(late[0].second, Reply(std::string("[]")));
  // Running the pooled task adds no second batch answer.
  EXPECT_EQ(answers.size(), 1u);
}

// The program's own view always takes late replies; a batch that could not give them is no batch.
TEST_F(DispatchFixture, ABatchWithoutAWayForLateRepliesIsRefused) {
  Identity identity;
  Dispatcher dispatcher(plugins, handler(), core_sets_only, main_window_only, identity);
  std::optional<Reply> answer;
  // Without a late-reply callback a batch is refused whole, and none of its calls runs.
  dispatcher.dispatch(app, {"pelmor://localhost", "main", R"(["{\"cmd\":\"get_songs\"}"])"},
                      [&](Reply r) { answer = std::move(r); });
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatchFixture, AMalformedOrForeignBatchIsRefusedWhole) {
  struct Case {
    std::string body;
    std::string origin;
    std::string error;
  };
  const std::string not_texts = "invalid IPC message: expected an array of call texts";
  const Case cases[] = {
      {"[]", "pelmor://localhost", not_texts},
      {"[1]", "pelmor://localhost", not_texts},
      {R"(["{\"cmd\":\"get_songs\"}", null])", "pelmor://localhost", not_texts},
      {R"(["{\"cmd\":\"get_songs\"}")", "pelmor://localhost", not_texts},
      {std::string(600, '[') + std::string(600, ']'), "pelmor://localhost",
       "invalid IPC message: JSON nested deeper than 512 levels"},
      {R"(["{\"cmd\":\"get_songs\"}"])", "https://example.com",
       "IPC from origin https://example.com is not allowed"},
  };
  for (const auto& c : cases) {
    auto reply = send(c.body, c.origin);
    ASSERT_FALSE(reply) << c.body.substr(0, 40);
    EXPECT_EQ(reply.error(), c.error) << c.body.substr(0, 40);
  }
  EXPECT_EQ(body_runs, 0);
}

TEST(OriginOf, TakesSchemeHostAndPort) {
  // origin_of keeps the scheme, host and any port and drops the path, query and fragment.
  EXPECT_EQ(origin_of("pelmor://localhost/index.html"), "pelmor://localhost");
  EXPECT_EQ(origin_of("pelmor://localhost"), "pelmor://localhost");
  EXPECT_EQ(origin_of("http://127.0.0.1:3001/x?y#z"), "http://127.0.0.1:3001");
  EXPECT_EQ(origin_of("pelmor://localhost.evil/index.html"), "pelmor://localhost.evil");
  // A text without a "//" part, or an empty one, has the empty origin.
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of(""), "");
}

}  // namespace
}  // namespace pelmor::shell
