#pragma once
// One message from a page, from its arrival on the main thread to the reply.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/builder.hpp"

namespace pelmor::shell {

inline constexpr std::string_view kAppOrigin = "pelmor://localhost";

// The most one message from a page may hold, refused before it is read. Far above any call the
// program makes: a transcript and a song's code are held to 1 MiB each, which JSON escaping can
// grow at most sixfold.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
// "Message too large: 209715200 bytes (the limit is 16 MiB)"; `unit` names what was counted.
std::string message_too_large(std::size_t size, std::string_view unit = "bytes");

// The reply of a batch's call that came after the batch was answered, with the call's place.
using LateReply = std::function<void(std::size_t index, Reply reply)>;

struct PageMessage {
  std::string origin;        // of the page that sent it, as the web view reports it
  std::string window_label;  // of the window that holds that page
  // The bridge's JSON text: one call {"cmd": NAME, "args": {...}}, or a JSON array of such
  // texts, several calls of commands that answer at once sent together.
  std::string body;
  std::uint64_t page = 0;  // the number of the sending page's document in its window
};

// The origin of a URI: "scheme://host[:port]", or "" when it has none.
std::string origin_of(std::string_view uri);

class Dispatcher {
 public:
  Dispatcher(const std::vector<std::unique_ptr<Plugin>>& plugins, CommandHandler handler,
             GrantCheck grant_check, WindowCheck window_check, Identity identity);

  // Checks the sender, then routes to a core facility, a plugin or the command handler. Called
  // on the main thread; answers through respond exactly once, possibly later from a worker.
  // A batch is answered as soon as its calls are routed, with a JSON array of their reply texts
  // in call order, each "1" + JSON result or "0" + JSON error text (encode_failure), or null for
  // a call still running (a quick answer that had none): that call answers on its own through
  // late, with its place in the batch, so that one slow call holds up none of the others. A batch
  // needs late.
  void dispatch(const AppHandle& app, PageMessage message, Responder respond,
                LateReply late = {}) const;

 private:
  void dispatch_one(const AppHandle& app, PageMessage message, Responder respond) const;
  void route_own_command(const AppHandle& app, Invocation& call) const;
  void route_plugin(const AppHandle& app, const PageMessage& message, Invocation call) const;
  void dispatch_batch(const AppHandle& app, const PageMessage& message, Responder respond,
                      LateReply late) const;
  void core_facility(const AppHandle& app, std::string_view facility, Invocation call,
                     const std::string& payload_json) const;

  const std::vector<std::unique_ptr<Plugin>>& plugins_;
  CommandHandler handler_;
  GrantCheck grant_check_;
  WindowCheck window_check_;
  Identity identity_;
};

}  // namespace pelmor::shell
