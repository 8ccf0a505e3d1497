/*
 * Builds the text that connects a page to the shell: the script injected into a window's page, and
 * the JSON list that carries events to it. In the page, a command goes out as a JSON message whose
 * arguments are themselves JSON text, and the reply's `ok` decides whether the promise resolves or
 * rejects with `value`. Listeners live only in the page's own map, so subscribing sends nothing to
 * the shell. Events come back through `dispatch`, which walks a copy of that map, so a handler may
 * add or remove listeners while it runs.
 */
#include "platform/linux/bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace zarvi::platform::linux_shell {
namespace {

// `__ZARVI_LABEL__` is replaced by the window's label as a JSON string.
constexpr std::string_view script_template = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__ZARVI_IPC__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zarvi;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const label = __ZARVI_LABEL__;
  const listeners = new Map();
  let nextListener = 1;
  let nextChannel = 1;

  function call(command, args) {
    let argsText;
    try {
      argsText = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    if (typeof argsText !== "string") return Promise.reject("invalid args for command " + String(command));
    let sent;
    try {
      sent = post(JSON.stringify({ command: String(command), args: argsText }));
    } catch (error) {
      return Promise.reject(String(error));
    }
    return Promise.resolve(sent).then(function (text) {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }
  function done(promise) {
    return promise.then(function () { return undefined; });
  }

  function dispatch(event, payload) {
    for (const [id, entry] of Array.from(listeners)) {
      if (entry.event !== event || !listeners.has(id)) continue;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const ipc = {
    invoke: function (command, args) { return call(command, args); },
    listen: function (event, handler) {
      if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
      const id = nextListener++;
      listeners.set(id, { event: String(event), handler: handler });
      return Promise.resolve(id);
    },
    unlisten: function (id) { listeners.delete(id); },
    window: Object.freeze({
      label: label,
      startDragging: function () { return done(call("plugin:window|start_dragging", {})); },
    }),
    process: Object.freeze({
      restart: function () { return done(call("plugin:process|restart", {})); },
      exit: function (code) { return done(call("plugin:process|exit", { code: code === undefined ? 0 : code })); },
    }),
    updater: Object.freeze({
      check: function () { return call("plugin:updater|check", {}); },
      download: function () { return call("plugin:updater|download", {}); },
      install: function () { return call("plugin:updater|install", {}); },
      downloadAndInstall: function (onEvent) {
        // The shell sends the progress as "zarvi://update-download" events on a channel of this call.
        const channel = nextChannel++;
        const id = nextListener++;
        if (typeof onEvent === "function") {
          listeners.set(id, {
            event: "zarvi://update-download",
            handler: function (message) {
              const payload = message.payload || {};
              if (payload.channel !== channel) return;
              if (payload.event === "started") onEvent({ event: "started", contentLength: payload.contentLength });
              else if (payload.event === "progress") onEvent({ event: "progress", chunkLength: payload.chunkLength });
              else if (payload.event === "finished") onEvent({ event: "finished" });
            },
          });
        }
        return call("plugin:updater|download_and_install", { channel: channel }).finally(function () {
          listeners.delete(id);
        });
      },
    }),
    openUrl: function (url) { return done(call("plugin:opener|open_url", { url: String(url) })); },
  };
  Object.defineProperty(window, "__ZARVI_IPC__", { value: Object.freeze(ipc) });
  Object.defineProperty(window, "__ZARVI_IPC_EVENT__", { value: dispatch });
})();
)JS";

// Compact JSON on one line, with non-ASCII text kept as UTF-8. The `replace` handler turns invalid
// UTF-8 into U+FFFD; the default handler would throw, so a malformed label or event name would end
// in an exception.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string bridge_script(std::string_view label) {
    std::string script(script_template);
    const std::string placeholder = "__ZARVI_LABEL__";
    // The placeholder stands without quotes in the template because the JSON text brings its own:
    // the label main yields `const label = "main";`, and quotes or backslashes in a label arrive
    // escaped. Only the first occurrence is replaced, and a template without the placeholder would
    // make `replace` throw std::out_of_range.
    script.replace(script.find(placeholder), placeholder.size(), json_text(std::string(label)));
    return script;
}

// Each entry starts with its separator; the list drops the first.
std::string event_entry(std::string_view event, const std::string& payload_json) {
    // Only the event name is escaped here. The payload goes in verbatim, so it must already be
    // valid JSON: one broken payload makes the page's JSON.parse reject the whole list, with the
    // other events in it.
    return ",[" + json_text(std::string(event)) + "," + payload_json + "]";
}

std::string event_list(std::string_view entries) {
    // The entries `,["a",1],["b",2]` become `[["a",1],["b",2]]`, and no entries at all become
    // `[]`, which the page parses as an empty list.
    if (!entries.empty() && entries.front() == ',') entries.remove_prefix(1);
    return "[" + std::string(entries) + "]";
}

}  // namespace zarvi::platform::linux_shell
