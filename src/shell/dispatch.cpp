/*
 * Receives each message a page sends, refuses it unless its size, origin and window pass, and
 * routes it. A single call object goes through dispatch_one to a core facility, to a plugin on the
 * worker pool, or to the program's own command handler. A JSON array of call texts is split into
 * single calls, and their replies are gathered into one array. Each responder passed down is
 * wrapped by once, so a second answer is dropped. Core facilities answer at once on the calling
 * thread, while plugin calls answer later from a worker.
 */
#include "shell/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "shell/bridge_script.hpp"
#include "shell/command_table.hpp"

namespace pelmor::shell {

using foundation::append_json_string;
using foundation::check_json_depth;
using foundation::Json;
using foundation::json_string;
using foundation::read_text;

std::string origin_of(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  // With no path, query or fragment, host_end is npos and the whole URI is the origin.
  auto host_end = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, host_end));
}

std::string message_too_large(std::size_t size, std::string_view unit) {
  return "Message too large: " + std::to_string(size) + " " + std::string(unit) +
         " (the limit is " + std::to_string(kMaxMessageBytes / (1024 * 1024)) + " MiB)";
}

namespace {

// Guards the promise that the page waits on: a second answer would be a bug, a missing one a hang.
Responder once(Responder respond) {
  // The flag is shared by all copies of the returned responder, so copies made by later steps
  // still answer only once between them.
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [respond = std::move(respond), done](Reply reply) {
    // exchange sets the flag and returns its old value in one atomic step, so two threads
    // answering together cannot both get through.
    if (!done->exchange(true)) respond(std::move(reply));
  };
}

}  // namespace

Dispatcher::Dispatcher(const std::vector<std::unique_ptr<Plugin>>& plugins, CommandHandler handler,
                       GrantCheck grant_check, WindowCheck window_check, Identity identity)
    : plugins_(plugins),
      handler_(std::move(handler)),
      grant_check_(std::move(grant_check)),
      window_check_(std::move(window_check)),
      identity_(std::move(identity)) {}

void Dispatcher::dispatch(const AppHandle& app, PageMessage message, Responder respond,
                          LateReply late) const {
  // Wrapped before the first check, so every refusal below goes through the same single-answer
  // guard.
  respond = once(std::move(respond));
  // The size is checked before anything parses the body, so an oversized message costs no parsing.
  if (message.body.size() > kMaxMessageBytes) {
    respond(fail(message_too_large(message.body.size())));
    return;
  }
  if (message.origin != kAppOrigin) {
    respond(fail("IPC from origin " + message.origin + " is not allowed"));
    return;
  }
  if (!window_check_ || !window_check_(message.window_label)) {
    respond(fail("IPC from window " + message.window_label + " is not allowed"));
    return;
  }
  // Only a body whose first byte is '[' counts as a batch; leading whitespace sends it to
  // dispatch_one, which refuses anything but an object.
  if (message.body.starts_with('[')) {
    // A caller that passes no late has no way to deliver the replies of calls still running, so it
    // cannot take batches.
    if (!late) {
      respond(fail("invalid IPC message: a batch of calls cannot be answered here"));
      return;
    }
    dispatch_batch(app, message, std::move(respond), std::move(late));
    return;
  }
  dispatch_one(app, std::move(message), std::move(respond));
}

void Dispatcher::dispatch_batch(const AppHandle& app, const PageMessage& message, Responder respond,
                                LateReply late) const {
  // The depth check runs before parsing, so a deeply nested body is refused before the parser sees
  // it.
  if (auto shallow = check_json_depth(message.body); !shallow) {
    respond(fail("invalid IPC message: " + shallow.error()));
    return;
  }
  // Parsing without exceptions gives a discarded value on bad JSON, and the is_array test below
  // then refuses it.
  Json calls = Json::parse(message.body, nullptr, false);
  // An empty array is refused as well as any element that is not a string: each element must be
  // the text of one call.
  bool texts = calls.is_array() && !calls.empty() &&
               std::all_of(calls.begin(), calls.end(), [](const Json& c) { return c.is_string(); });
  if (!texts) {
    respond(fail("invalid IPC message: expected an array of call texts"));
    return;
  }
  // Shared between this function and every call's responder, which may run here during
  // dispatch_one or later on another thread.
  struct Batch {
    std::mutex lock;
    std::vector<std::optional<std::string>> replies;
    bool routed = false;  // from here on a reply goes alone, through late
    LateReply late;
  };
  auto batch = std::make_shared<Batch>();
  batch->replies.resize(calls.size());
  batch->late = std::move(late);
  // A call text that is itself an array goes to dispatch_one and is refused there, because it is
  // not an object.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    PageMessage one{message.origin, message.window_label, calls[i].get<std::string>(),
                    message.page};
    // Each call is checked and routed on its own; a batch inside a batch is no call.
    dispatch_one(app, std::move(one), once([batch, i](Reply reply) {
                   // The lock makes the routed flag and the replies slot agree: a reply lands
                   // either in the array or through late, never both and never neither.
                   std::unique_lock guard(batch->lock);
                   if (!batch->routed) {
                     // Encoded as the page expects: "1" followed by the result's JSON, or
                     // encode_failure's text. For example, a result of 5 is stored as "15".
                     batch->replies[i] = reply ? "1" + *reply : encode_failure(reply.error());
                     return;
                   }
                   // Released before late runs, so the work late does never holds the batch lock.
                   guard.unlock();
                   batch->late(i, std::move(reply));
                 }));
  }
  std::string answer = "[";
  {
    // Flipping routed under the lock closes the array. A reply arriving after this point goes
    // through late with its index.
    std::lock_guard guard(batch->lock);
    batch->routed = true;
    for (const auto& reply : batch->replies) {
      if (answer.size() > 1) answer += ',';
      if (reply) {
        // Each reply text becomes a JSON string. For example, one answered call and one still
        // running give ["15",null], and the second one arrives later as late(1, reply).
        append_json_string(answer, *reply);
      } else {
        answer += "null";
      }
    }
  }
  respond(answer + "]");
}

void Dispatcher::dispatch_one(const AppHandle& app, PageMessage message, Responder respond) const {
  // The single call gets the same depth check before parsing, whether it came alone or out of a
  // batch.
  if (auto shallow = check_json_depth(message.body); !shallow) {
    respond(fail("invalid IPC message: " + shallow.error()));
    return;
  }
  Json parsed;
  try {
    parsed = Json::parse(message.body);
  } catch (const Json::exception& error) {
    // A lone surrogate or bytes that are not UTF-8 are a fault of the text, not of its shape.
    std::string_view what = error.what();
    // Only the exception's message tells a text fault from a shape fault. Any other parse error
    // falls through to the generic shape refusal below.
    if (what.find("surrogate") != std::string_view::npos ||
        what.find("UTF-8") != std::string_view::npos) {
      respond(
          fail("invalid IPC message: the message holds invalid text (a lone surrogate or "
               "bytes that are not UTF-8)"));
      return;
    }
    parsed = Json::value_t::discarded;
  }
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("cmd") ||
      !parsed["cmd"].is_string()) {
    respond(fail("invalid IPC message: expected an object with a string `cmd`"));
    return;
  }
  Invocation call;
  call.command = parsed["cmd"].get<std::string>();
  // A missing or null args leaves call.args as Invocation defaults it.
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null())
    call.args = std::move(*args);
  call.window_label = message.window_label;
  call.page = message.page;
  // The invocation keeps its own copy of the responder; the routing functions copy it again before
  // they may move call away.
  call.respond = respond;

  // Only the exact "plugin:" prefix takes the plugin path; any other name, including an unknown
  // one, goes to the handler.
  if (call.command.starts_with("plugin:")) {
    route_plugin(app, message, std::move(call));
  } else {
    route_own_command(app, call);
  }
}

// The program's own commands go to the command handler, which knows their names.
void Dispatcher::route_own_command(const AppHandle& app, Invocation& call) const {
  // Name and responder are copied first, because a handler that answers may take the call, leaving
  // call empty for the refusal below.
  std::string name = call.command;
  Responder respond = call.respond;  // the handler takes the call only when it answers it
  // A missing handler, or a handler that returns false for a name it does not know, ends in "not
  // found".
  if (!handler_ || !handler_(app, call)) respond(fail(command_not_found(name)));
}

// "plugin:FACILITY|COMMAND": a known facility, if the window's grants allow it, gets COMMAND.
void Dispatcher::route_plugin(const AppHandle& app, const PageMessage& message,
                              Invocation call) const {
  Responder respond = call.respond;
  // 7 is the length of "plugin:". For example, "plugin:event|emit" leaves "event|emit", which
  // splits at the bar into facility "event" and command "emit".
  std::string_view rest = std::string_view(call.command).substr(7);
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    respond(fail(command_not_found(call.command)));
    return;
  }
  // The full name is kept for the pool task, since call.command is overwritten with the inner
  // command below.
  std::string name = call.command;
  std::string facility(rest.substr(0, bar));
  std::string inner(rest.substr(bar + 1));
  Plugin* target = nullptr;
  // The loop does not stop at a match, so if two plugins share a name the later one in the list is
  // used.
  for (const auto& plugin : plugins_) {
    if (plugin->name() == facility) target = plugin.get();
  }
  bool core = facility == "event" || facility == "app";
  // The shell's own command families exist whether or not this program serves them, so a
  // refused one reads as a refusal; a facility name nobody knows is simply not found.
  static constexpr std::string_view shell_families[] = {"window", "webview",   "menu", "tray",
                                                        "path",   "resources", "image"};
  // The order is: unknown facilities are not found, then grants are checked, then unserved shell
  // families are "not supported". A shell family this program does not serve therefore still reads
  // as a refusal when the window lacks the grant.
  bool known = target || core ||
               std::find(std::begin(shell_families), std::end(shell_families), facility) !=
                   std::end(shell_families);
  if (!known) {
    respond(fail(command_not_found(call.command)));
    return;
  }
  // The grant check sees the full "plugin:FACILITY|COMMAND" text, before call.command is cut down
  // to the inner command.
  if (!grant_check_ || !grant_check_(call.window_label, call.command)) {
    respond(fail(call.command + " not allowed: the capability grants of window " +
                 call.window_label + " do not include it"));
    return;
  }
  if (!target && !core) {
    respond(fail(call.command + " is not supported"));
    return;
  }
  call.command = std::move(inner);
  if (core) {
    std::string payload = "null";
    if (facility == "event" && call.command == "emit") {
      // Parsed again in arrival order: listeners see the payload's keys as the sender wrote them.
      auto ordered = nlohmann::ordered_json::parse(message.body, nullptr, false);
      if (ordered.is_object() && ordered.contains("args") && ordered["args"].is_object() &&
          ordered["args"].contains("payload")) {
        payload = ordered["args"]["payload"].dump(-1, ' ', false, Json::error_handler_t::replace);
      }
    }
    core_facility(app, facility, std::move(call), payload);
    return;
  }
  // The task captures app by reference, so the AppHandle must outlive every plugin call still
  // queued on the pool.
  app.spawn([target, &app, call = std::move(call), name = std::move(name)]() mutable {
    Responder respond = call.respond;
    guard_call(name, respond, [&] { target->invoke(app, std::move(call)); });
  });
}

void Dispatcher::core_facility(const AppHandle& app, std::string_view facility, Invocation call,
                               const std::string& payload_json) const {
  // The immediately invoked lambda lets every branch return a Reply, and the single call.respond
  // below sends it.
  auto reply = [&]() -> Reply {
    if (facility == "app") {
      // App identity values go back as JSON strings, taken from the Identity copied in at
      // construction.
      if (call.command == "version") return json_string(identity_.version);
      if (call.command == "name") return json_string(identity_.product_name);
      if (call.command == "identifier") return json_string(identity_.identifier);
      return fail(command_not_found("plugin:app|" + call.command));
    }
    // Any facility other than "app" reaching this point is "event"; its emit hands the payload
    // text from route_plugin to app.emit.
    if (call.command == "emit") {
      PELMOR_TRY(event, required_arg<std::string>(call, "event", read_text));
      PELMOR_CHECK(app.emit(*event, payload_json));
      return reply_null();
    }
    // Listening is kept in the page; the shell only has to accept the calls.
    if (call.command == "listen" || call.command == "unlisten") return reply_null();
    return fail(command_not_found("plugin:event|" + call.command));
  }();
  call.respond(std::move(reply));
}

}  // namespace pelmor::shell
