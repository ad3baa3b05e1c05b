/*
 * Builds the script the page runs and the frame codec that the program shares with it.
 * bridge_script fills the marks in the page templates with the window label, native entry name,
 * event frame id and size limits, then appends the global interface and plugin scripts.
 * read_frames splits a posted message into frames whose lengths count UTF-16 units. append_frame
 * writes replies and events the same way, so the page's eachFrame reads them back. leading_command
 * peeks at a call's command name without parsing its JSON.
 */
#include "shell/bridge_script.hpp"

#include "foundation/json_value.hpp"
#include "foundation/unicode_text.hpp"
#include "shell/dispatch.hpp"

namespace pelmor::shell {

using foundation::json_string;
using foundation::utf16_length;
using foundation::utf8_lossy;
using foundation::utf8_prefix_of_units;

// The leading "0" is the failure tag that the page's settle checks before parsing the rest.
std::string encode_failure(std::string_view error_text) {
  // As JSON text, so a NUL or any other character of the error reaches the page unchanged.
  return "0" + json_string(error_text);
}

namespace {

// The page's half of the frames (read_frames and append_frame are the program's): "ID:LENGTH:TEXT",
// several to a message; a malformed frame ends the reading.
constexpr std::string_view kFrames = R"JS(
  function frame(id, text) {
    return id + ":" + text.length + ":" + text;
  }
  function eachFrame(text, visit) {
    for (var at = 0; at < text.length; ) {
      var idEnd = text.indexOf(":", at);
      var sizeEnd = idEnd < 0 ? -1 : text.indexOf(":", idEnd + 1);
      if (sizeEnd < 0) return;
      var size = Number(text.slice(idEnd + 1, sizeEnd));
      if (!(size >= 0)) return;
      var id = text.slice(at, idEnd);
      at = sizeEnd + 1 + size;
      visit(id, text.slice(sizeEnd + 1, at));
    }
  }
)JS";

// Each call gets a number in pending and joins unsent; the first call of a task queues one
// microtask that posts the whole batch. If postFrames is missing or does not return true, every
// call in that batch is rejected. A call whose JSON text is longer than __MAX_MESSAGE__ is refused
// before it is queued. A batch is posted early when adding a frame would pass __MAX_POST__.
constexpr std::string_view kInternals = R"JS(
(function () {
  if (window.__PELMOR_INTERNALS__) return;
  // The web process's entry to the program, put on this window only (the top frame's main world)
  // and taken away here, before any of the page's own scripts can see it.
  var connect = window[__NATIVE_ENTRY__];
  delete window[__NATIVE_ENTRY__];
  var pending = new Map();
  var nextCall = 1;
__FRAMES__
  var listeners = new Map();
  var nextId = 1;
  function dispatchEvent(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set.entries()).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }
  // The program's replies and events, in the order it sent them.
  function receive(text) {
    if (typeof text !== "string") return;
    eachFrame(text, function (id, body) {
      if (id === __EVENT_FRAME__) {
        var event;
        try {
          event = JSON.parse(body);
        } catch (e) {
          return;
        }
        if (Array.isArray(event) && event.length === 2) dispatchEvent(event[0], event[1]);
        return;
      }
      var call = pending.get(Number(id));
      if (!call) return;
      pending.delete(Number(id));
      settle(call, body);
    });
  }
  // A reply is "1" + the JSON result or "0" + the error as JSON; parsing it here keeps the key
  // order of the back end's records.
  function settle(call, reply) {
    try {
      if (typeof reply !== "string" || reply.length === 0) call.reject("invalid reply from the shell");
      else if (reply[0] === "1") call.resolve(JSON.parse(reply.slice(1)));
      else call.reject(JSON.parse(reply.slice(1)));
    } catch (e) {
      call.reject(e);
    }
  }
  var postFrames = typeof connect === "function" ? connect(receive) : null;
  // The calls made in one task go over together.
  var unsent = [];
  var unsentLength = 0;
  function send() {
    var calls = unsent;
    unsent = [];
    unsentLength = 0;
    if (calls.length === 0) return;
    if (typeof postFrames === "function" && postFrames(calls.join("")) === true) return;
    calls.forEach(function (one) {
      var id = Number(one.slice(0, one.indexOf(":")));
      var call = pending.get(id);
      pending.delete(id);
      if (call) call.reject("The shell's bridge is not available");
    });
  }
  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    // A message beyond the shell's limit is refused here, before it is copied to the program.
    if (text.length > __MAX_MESSAGE__) {
      return Promise.reject("Message too large: " + text.length + " characters (the limit is " +
        __MAX_MESSAGE__ / 1048576 + " MiB)");
    }
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      var one = frame(id, text);
      if (unsent.length > 0 && unsentLength + one.length > __MAX_POST__) send();
      unsentLength += one.length;
      if (unsent.push(one) === 1) queueMicrotask(send);
    });
  }
  function listen(event, handlerFn) {
    var id = nextId++;
    var name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handlerFn);
    return Promise.resolve(function () {
      var set = listeners.get(name);
      if (set) set.delete(id);
    });
  }
  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload }).then(
      function () {}
    );
  }
  Object.defineProperty(window, "__PELMOR_INTERNALS__", {
    value: {
      invoke: invoke,
      listen: listen,
      emit: emit,
      dispatchEvent: dispatchEvent,
      metadata: { windowLabel: __WINDOW_LABEL__, origin: window.location.origin },
    },
    writable: false,
    configurable: false,
  });
})();
)JS";

// Does anything only after kInternals has defined window.__PELMOR_INTERNALS__, and only once per
// window.
constexpr std::string_view kGlobal = R"JS(
(function () {
  var internals = window.__PELMOR_INTERNALS__;
  if (!internals || window.__PELMOR__) return;
  window.__PELMOR__ = {
    core: { invoke: internals.invoke },
    event: { listen: internals.listen, emit: internals.emit },
    app: {
      getVersion: function () { return internals.invoke("plugin:app|version"); },
      getName: function () { return internals.invoke("plugin:app|name"); },
    },
  };
})();
)JS";

// Searching again from the end of the inserted text keeps a replacement that contains the mark
// from being replaced in turn without end.
void replace_all(std::string& text, std::string_view mark, std::string_view with) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
    text.replace(at, mark.size(), with);
}

}  // namespace

std::string bridge_script(std::string_view window_label, bool global_interface,
                          const std::vector<std::string>& plugin_scripts) {
  std::string script(kInternals);
  constexpr std::string_view kMark = "__WINDOW_LABEL__";
  // kInternals holds this mark once; json_string turns the label into a quoted, escaped string
  // literal.
  script.replace(script.find(kMark), kMark.size(), json_string(window_label));
  replace_all(script, "__FRAMES__", kFrames);
  // These names go in as JSON string literals, so the page reads
  // window["__pelmor_native_bridge__"] and compares id === "e".
  replace_all(script, "__NATIVE_ENTRY__", json_string(kNativeEntry));
  replace_all(script, "__EVENT_FRAME__", json_string(kEventFrame));
  // The limits go in as bare numbers; the page compares them against text.length, which counts
  // UTF-16 units.
  replace_all(script, "__MAX_MESSAGE__", std::to_string(kMaxMessageBytes));
  replace_all(script, "__MAX_POST__", std::to_string(kMaxPostUnits));
  // Without the global interface the plugin scripts are dropped as well, and only
  // __PELMOR_INTERNALS__ is defined.
  if (global_interface) {
    script += kGlobal;
    for (const auto& extra : plugin_scripts) {
      if (extra.empty()) continue;
      // Each plugin script gets its own function scope, and the newline and semicolon end any
      // unterminated statement that comes before it.
      script += "\n;(function () {\n";
      script += extra;
      script += "\n})();\n";
    }
  }
  return script;
}

// Reads frames left to right, and a malformed frame stops the reading with the earlier frames
// kept. For example, "7:2:ab9:x" yields the frame (7, "ab") and then stops, because "9:x" has no
// second colon.
std::vector<Frame> read_frames(std::string_view message) {
  std::vector<Frame> frames;
  while (!message.empty()) {
    auto id_end = message.find(':');
    if (id_end == std::string_view::npos) break;
    auto size_end = message.find(':', id_end + 1);
    if (size_end == std::string_view::npos || size_end == id_end + 1) break;
    std::size_t units = 0;
    bool digits = true;
    for (char c : message.substr(id_end + 1, size_end - id_end - 1)) {
      // Stopping once units passes kMaxPostUnits keeps the multiplication far from overflow; no
      // single post can be that long anyway.
      if (c < '0' || c > '9' || units > kMaxPostUnits) {
        digits = false;
        break;
      }
      units = units * 10 + std::size_t(c - '0');
    }
    if (!digits) break;
    std::string_view rest = message.substr(size_end + 1);
    // Converts the UTF-16 count into the byte length of the UTF-8 text that follows ("é" is one
    // unit but two bytes); when no such length comes back, reading stops.
    auto bytes = utf8_prefix_of_units(rest, units);
    if (!bytes) break;
    frames.push_back({message.substr(0, id_end), rest.substr(0, *bytes)});
    message = rest.substr(*bytes);
  }
  return frames;
}

// LENGTH is the UTF-16 count of lead plus text, so id 4 with lead "1" and text "[1]" appends
// "4:4:1[1]".
void append_frame(std::string& message, std::string_view id, std::string_view lead,
                  std::string_view text) {
  auto units = utf16_length(text);
  std::string mended;
  // utf16_length gives none for text that is not valid UTF-8; the mended copy is counted instead,
  // and it must outlive text, which now views it.
  if (!units) {
    mended = utf8_lossy(text);
    text = mended;
    units = utf16_length(text);
  }
  message.append(id);
  message += ':';
  message += std::to_string(*units + *utf16_length(lead));
  message += ':';
  message.append(lead);
  message.append(text);
}

// payload_json goes in as given, so it must already be one JSON value: ("ready", "{}") gives
// ["ready",{}].
std::string event_frame_text(std::string_view event, std::string_view payload_json) {
  return "[" + json_string(event) + "," + std::string(payload_json) + "]";
}

// Matches only the exact prefix that JSON.stringify writes for the page's invoke; any other
// spacing or key order gives empty.
std::string_view leading_command(std::string_view call_text) {
  constexpr std::string_view kStart = R"({"cmd":")";
  if (!call_text.starts_with(kStart)) return {};
  auto end = call_text.find('"', kStart.size());
  if (end == std::string_view::npos) return {};
  std::string_view name = call_text.substr(kStart.size(), end - kStart.size());
  // An escaped name is not the name as written: such a call goes alone.
  if (name.find('\\') != std::string_view::npos) return {};
  return name;
}

}  // namespace pelmor::shell
