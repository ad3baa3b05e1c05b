#pragma once
// The page's side of the bridge, injected into the top frame at document start, and the frames
// its calls, replies and events travel in.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelmor::shell {

// The web-process extension puts a function of this name on the window of the top frame's main
// world only, for each document of the program's origin; the page script takes it away before
// any other script runs. Called once with the function that receives the program's frames, it
// gives the function that posts the page's frames, refusing (with false) any call made from
// another frame or world.
inline constexpr std::string_view kNativeEntry = "__pelmor_native_bridge__";

// The user messages between the web process and the program: the extension's greeting when it
// takes a page, the number of each new document of the page's main frame, the page's calls, and
// the replies and events for the page, each message of them with the number of the document
// they are for.
inline constexpr std::string_view kHelloMessage = "pelmor.hello";
inline constexpr std::string_view kDocumentMessage = "pelmor.document";
inline constexpr std::string_view kCallMessage = "pelmor.call";
inline constexpr std::string_view kPageMessage = "pelmor.page";

// The most one posted message may hold, in UTF-16 units: the page sends the calls of one task
// together but starts a new message before one would grow beyond this.
inline constexpr std::size_t kMaxPostUnits = 2 * 16 * 1024 * 1024 + 64 * 1024;

// The reply text the page decodes: "1" + JSON result, or "0" + the error text as a JSON string.
std::string encode_failure(std::string_view error_text);

// `window.__PELMOR_INTERNALS__`, and with the global interface `window.__PELMOR__`, followed by
// the plugins' own scripts.
std::string bridge_script(std::string_view window_label, bool global_interface,
                          const std::vector<std::string>& plugin_scripts);

// Calls, replies and events travel in frames "ID:LENGTH:TEXT", several to a message; LENGTH
// counts UTF-16 units, as the page's strings do. A call's ID is the page's number for it, a
// reply carries its call's ID, and an event's ID is kEventFrame with the text
// [NAME, PAYLOAD].
inline constexpr std::string_view kEventFrame = "e";

struct Frame {
  std::string_view id;
  std::string_view text;
};

// The frames of a message in order; a malformed frame ends the reading.
std::vector<Frame> read_frames(std::string_view message);

// Appends the frame of `lead` followed by `text` (lead is the reply's "1" or empty); text that is
// not UTF-8 goes with each invalid sequence replaced by U+FFFD, so the page counts it as sent.
void append_frame(std::string& message, std::string_view id, std::string_view lead,
                  std::string_view text);

// The text of an event's frame: the page parses it as [NAME, PAYLOAD].
std::string event_frame_text(std::string_view event, std::string_view payload_json);

// The command a call's text names when it begins {"cmd":"NAME" (as the page's own calls do),
// else empty.
std::string_view leading_command(std::string_view call_text);

}  // namespace pelmor::shell
