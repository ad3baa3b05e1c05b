#pragma once
// The script injected into every page at document start: the page's side of the bridge.
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::shell {

// The name of the script-message handler the page posts to, and the script world it lives in.
// Registered in that world of the top frame only, it is out of reach of every frame's scripts.
inline constexpr std::string_view kMessageHandlerName = "pelmor";
inline constexpr std::string_view kBridgeWorld = "pelmor-bridge";
// The events on the top window that carry calls to the bridge's world and replies back.
inline constexpr std::string_view kCallEvent = "__pelmor_bridge_call__";
inline constexpr std::string_view kReplyEvent = "__pelmor_bridge_reply__";

// The reply text the page decodes: "1" + JSON result, or "0" + the error text as a JSON string.
// The shell hands a success to the bridge's world as the bare JSON result, which adds the "1" in
// the one concatenation it makes anyway, so a large reply is not copied to add it; a failure goes
// as an object whose kFailureKey holds encode_failure's text.
inline constexpr std::string_view kFailureKey = "failure";
std::string encode_failure(std::string_view error_text);

// `window.__PELMOR_INTERNALS__`, and with the global interface `window.__PELMOR__`, followed by
// the plugins' own scripts.
std::string bridge_script(std::string_view window_label, bool global_interface,
                          const std::vector<std::string>& plugin_scripts);

// The bridge's half in its own world: forwards the page's calls to the message handler, calls
// of the named commands made together in one message.
std::string bridge_world_script(const std::vector<std::string>& answered_at_once);

// The script that hands one event to a page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace pelmor::shell
