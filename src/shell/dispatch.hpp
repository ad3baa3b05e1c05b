#pragma once
// One message from a page, from its arrival on the main thread to the reply.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/builder.hpp"

namespace pelmor::shell {

inline constexpr std::string_view kAppOrigin = "pelmor://localhost";

struct PageMessage {
  std::string origin;        // of the page that sent it, as the web view reports it
  std::string window_label;  // of the window that holds that page
  std::string body;          // the bridge's JSON text: {"cmd": NAME, "args": {...}}
};

// The origin of a URI: "scheme://host[:port]", or "" when it has none.
std::string origin_of(std::string_view uri);

class Dispatcher {
 public:
  Dispatcher(const std::vector<std::unique_ptr<Plugin>>& plugins, CommandHandler handler,
             GrantCheck grant_check, WindowCheck window_check, Identity identity);

  // Checks the sender, then routes to a core facility, a plugin or the command handler. Called
  // on the main thread; answers through respond exactly once, possibly later from a worker.
  void dispatch(const AppHandle& app, PageMessage message, Responder respond) const;

 private:
  void core_facility(const AppHandle& app, std::string_view facility, Invocation call,
                     const std::string& payload_json) const;

  const std::vector<std::unique_ptr<Plugin>>& plugins_;
  CommandHandler handler_;
  GrantCheck grant_check_;
  WindowCheck window_check_;
  Identity identity_;
};

}  // namespace pelmor::shell
