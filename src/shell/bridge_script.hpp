#pragma once
// The script injected into every page at document start: the page's side of the bridge.
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::shell {

// The name of the script-message handler the page posts to.
inline constexpr std::string_view kMessageHandlerName = "pelmor";

// The reply text the page decodes: "1" + JSON result, or "0" + the error text as a JSON string.
std::string encode_success(std::string_view json_text);
std::string encode_failure(std::string_view error_text);

// `window.__PELMOR_INTERNALS__`, and with the global interface `window.__PELMOR__`, followed by
// the plugins' own scripts.
std::string bridge_script(std::string_view window_label, bool global_interface,
                          const std::vector<std::string>& plugin_scripts);

// The script that hands one event to a page's listeners.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace pelmor::shell
