#include "shell/bridge_script.hpp"

#include "shell/dispatch.hpp"
#include "shell/json_value.hpp"

namespace pelmor::shell {

std::string encode_failure(std::string_view error_text) {
  // As JSON text, so a NUL or any other character of the error reaches the page unchanged.
  return "0" + json_string(error_text);
}

namespace {

// Both sides of the events between the page and the bridge's world: calls and replies travel
// in frames "ID:LENGTH:TEXT", several to an event; a malformed frame ends the reading.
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

constexpr std::string_view kInternals = R"JS(
(function () {
  if (window.__PELMOR_INTERNALS__) return;
  // The message handler lives in the bridge's own script world of the top frame only, out of
  // reach of any frame's scripts; calls go to it as events on this window, which a frame of
  // another origin cannot dispatch.
  var dispatch = window.dispatchEvent.bind(window);
  var CallEvent = window.CustomEvent;
  var pending = new Map();
  var nextCall = 1;
__FRAMES__
  // The calls made in one task go over together, and so do the replies that arrive together.
  window.addEventListener(__REPLY_EVENT__, function (e) {
    if (typeof e.detail !== "string") return;
    eachFrame(e.detail, function (id, reply) {
      var settle = pending.get(Number(id));
      if (!settle) return;
      pending.delete(Number(id));
      settle(reply);
    });
  });
  var unsent = [];
  function send() {
    var calls = unsent;
    unsent = [];
    // The bridge's world takes the calls by cancelling their event, synchronously.
    if (!dispatch(new CallEvent(__CALL_EVENT__, { detail: calls.join(""), cancelable: true }))) return;
    var missing = "0" + JSON.stringify("The shell's bridge is not available");
    calls.forEach(function (call) {
      var id = Number(call.slice(0, call.indexOf(":")));
      var settle = pending.get(id);
      pending.delete(id);
      if (settle) settle(missing);
    });
  }
  function post(text) {
    return new Promise(function (resolve) {
      var id = nextCall++;
      pending.set(id, resolve);
      if (unsent.push(frame(id, text)) === 1) queueMicrotask(send);
    });
  }
  var listeners = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return post(text).then(function (reply) {
      if (typeof reply !== "string" || reply.length === 0) throw "invalid reply from the shell";
      // Parsing here keeps the key order of the back end's records.
      if (reply[0] === "1") return JSON.parse(reply.slice(1));
      throw JSON.parse(reply.slice(1));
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

// Runs in the bridge's script world of the top frame: takes the page's calls, posts them to the
// handler and hands the replies back.
constexpr std::string_view kWorldScript = R"JS(
(function () {
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelmor;
  if (!handler) return;
__FRAMES__
  var replies = [];
  function deliver() {
    var text = replies.join("");
    replies = [];
    window.dispatchEvent(new CustomEvent(__REPLY_EVENT__, { detail: text }));
  }
  function answer(id, reply) {
    if (replies.push(frame(id, reply)) === 1) queueMicrotask(deliver);
  }
  // A message beyond the shell's limit is refused here, before it is copied to the program.
  function tooLarge(id, text) {
    if (text.length <= __MAX_MESSAGE__) return false;
    answer(id, "0" + JSON.stringify("Message too large: " + text.length + " characters (the limit is " +
      __MAX_MESSAGE__ / 1048576 + " MiB)"));
    return true;
  }
  function call(id, text) {
    if (tooLarge(id, text)) return;
    handler.postMessage(text).then(
      function (reply) {
        if (typeof reply === "string") answer(id, "1" + reply);
        else if (reply && typeof reply[__FAILURE_KEY__] === "string") answer(id, reply[__FAILURE_KEY__]);
        else answer(id, "");
      },
      function (err) {
        answer(id, "0" + JSON.stringify(String(err && err.message ? err.message : err)));
      }
    );
  }
  // Several calls of commands that answer at once go as one message, a JSON array of their texts;
  // its reply is the array of their reply texts.
  function callTogether(group) {
    function each(text) {
      group.forEach(function (c) { answer(c.id, text); });
    }
    handler.postMessage(JSON.stringify(group.map(function (c) { return c.text; }))).then(
      function (reply) {
        var replies = null;
        if (typeof reply === "string") {
          try {
            replies = JSON.parse(reply);
          } catch (e) {}
        }
        if (Array.isArray(replies) && replies.length === group.length) {
          group.forEach(function (c, i) { answer(c.id, typeof replies[i] === "string" ? replies[i] : ""); });
        } else if (reply && typeof reply[__FAILURE_KEY__] === "string") each(reply[__FAILURE_KEY__]);
        else each("");
      },
      function (err) {
        each("0" + JSON.stringify(String(err && err.message ? err.message : err)));
      }
    );
  }
  var atOnce = new Set(__ANSWERED_AT_ONCE__);
  // The page's call texts begin {"cmd":"NAME"; a name it cannot find there is simply sent alone.
  function answersAtOnce(text) {
    if (text.slice(0, 8) !== '{"cmd":"') return false;
    var end = text.indexOf('"', 8);
    return end > 8 && atOnce.has(text.slice(8, end));
  }
  window.addEventListener(__CALL_EVENT__, function (e) {
    if (typeof e.detail !== "string") return;
    e.preventDefault();
    e.stopImmediatePropagation();
    var together = [];
    eachFrame(e.detail, function (id, one) {
      if (answersAtOnce(one) && one.length <= __MAX_MESSAGE__) together.push({ id: id, text: one });
      else call(id, one);
    });
    if (together.length === 1) call(together[0].id, together[0].text);
    else if (together.length > 1) callTogether(together);
  });
})();
)JS";

void replace_all(std::string& text, std::string_view mark, std::string_view with) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
    text.replace(at, mark.size(), with);
}

void name_events(std::string& script) {
  replace_all(script, "__FRAMES__", kFrames);
  replace_all(script, "__CALL_EVENT__", json_string(kCallEvent));
  replace_all(script, "__REPLY_EVENT__", json_string(kReplyEvent));
  replace_all(script, "__FAILURE_KEY__", json_string(kFailureKey));
}

}  // namespace

std::string bridge_world_script(const std::vector<std::string>& answered_at_once) {
  std::string script(kWorldScript);
  name_events(script);
  replace_all(script, "__ANSWERED_AT_ONCE__", json_string_array(answered_at_once));
  replace_all(script, "__MAX_MESSAGE__", std::to_string(kMaxMessageBytes));
  return script;
}

std::string bridge_script(std::string_view window_label, bool global_interface,
                          const std::vector<std::string>& plugin_scripts) {
  std::string script(kInternals);
  constexpr std::string_view kMark = "__WINDOW_LABEL__";
  script.replace(script.find(kMark), kMark.size(), json_string(window_label));
  name_events(script);
  if (global_interface) {
    script += kGlobal;
    for (const auto& extra : plugin_scripts) {
      if (extra.empty()) continue;
      script += "\n;(function () {\n";
      script += extra;
      script += "\n})();\n";
    }
  }
  return script;
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  // The payload travels as a string and is parsed in the page, so no JSON text is ever run as code.
  return "window.__PELMOR_INTERNALS__ && window.__PELMOR_INTERNALS__.dispatchEvent(" +
         json_string(event) + ", JSON.parse(" + json_string(payload_json) + "));";
}

}  // namespace pelmor::shell
