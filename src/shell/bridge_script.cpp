#include "shell/bridge_script.hpp"

#include "shell/json_value.hpp"

namespace pelmor::shell {

std::string encode_success(std::string_view json_text) {
  return "1" + std::string(json_text);
}
std::string encode_failure(std::string_view error_text) {
  // As JSON text, so a NUL or any other character of the error reaches the page unchanged.
  return "0" + json_string(error_text);
}

namespace {

constexpr std::string_view kInternals = R"JS(
(function () {
  if (window.__PELMOR_INTERNALS__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelmor;
  var listeners = new Map();
  var nextId = 1;
  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    if (!handler) return Promise.reject("The shell's bridge is not available");
    return handler.postMessage(text).then(
      function (reply) {
        if (typeof reply !== "string" || reply.length === 0) throw "invalid reply from the shell";
        // Parsing here keeps the key order of the back end's records.
        if (reply[0] === "1") return JSON.parse(reply.slice(1));
        throw JSON.parse(reply.slice(1));
      },
      function (e) {
        throw String(e && e.message ? e.message : e);
      }
    );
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

}  // namespace

std::string bridge_script(std::string_view window_label, bool global_interface,
                          const std::vector<std::string>& plugin_scripts) {
  std::string script(kInternals);
  constexpr std::string_view kMark = "__WINDOW_LABEL__";
  script.replace(script.find(kMark), kMark.size(), json_string(window_label));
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
