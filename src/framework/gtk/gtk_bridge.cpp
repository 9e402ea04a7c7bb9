// The page side of the command channel. It runs in every top frame before the page's own
// scripts, outside the page's content security policy, and is the only code that knows
// how messages travel: pages use window.__BRISKLET__ and nothing else.
#include <string_view>

#include "framework/gtk/gtk_internal.hpp"

namespace framework::gtk::detail {

// The backend builds this twice: with false for the ordinary bridge and with true for the isolated
// one. True leaves window.__BRISKLET__ configurable, so a later script can delete or redefine it;
// false fixes it for the life of the page. The object is frozen, but only at its top level, so
// pages can still add their listener sets to `handlers`, which dispatch reads.
std::string bridge_script(bool handover) {
  // In the script, the first outcome of a call wins: settle ignores a late reply after the timeout
  // of 300000 ms, which is five minutes. A reply must be JSON text, either {"ok":true,"value":…}
  // or an object with a string `error`; other shapes reject. dispatch walks a copy of the set, so
  // a listener may remove itself while running, and one that throws does not stop the rest. A
  // press with detail 2, the second of a double click, toggles maximize instead of dragging.
  std::string script = R"JS((() => {
  'use strict';
  if (window.__BRISKLET__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.brisklet;
  const TIMEOUT_MS = 300000;
  const reason = (e) => (e && typeof e.message === 'string') ? e.message : String(e);

  // Messages go as JSON text: an object holding anything that is not plain data would
  // never arrive, and its promise would never settle.
  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      let settled = false;
      let timer = 0;
      const settle = (fn, value) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        fn(value);
      };
      timer = setTimeout(() => settle(reject, 'command timed out'), TIMEOUT_MS);
      let sent;
      try {
        if (!channel) throw new Error('no command channel');
        sent = channel.postMessage(JSON.stringify({ cmd, args: args ?? {} }));
      } catch (e) {
        settle(reject, reason(e));
        return;
      }
      Promise.resolve(sent).then((text) => {
        let reply;
        try {
          reply = JSON.parse(text);
        } catch (e) {
          settle(reject, 'invalid reply');
          return;
        }
        if (reply && reply.ok === true) settle(resolve, reply.value);
        else if (reply && typeof reply.error === 'string') settle(reject, reply.error);
        else settle(reject, 'invalid reply');
      }, (e) => settle(reject, reason(e)));
    });
  }

  // Event name -> Set of functions; the page's listen() fills it.
  const listeners = Object.create(null);

  function dispatch(event, payload) {
    const set = listeners[event];
    if (!set) return;
    for (const fn of Array.from(set)) {
      if (typeof fn !== 'function') continue;
      try {
        fn(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, '__BRISKLET__', {
    value: Object.freeze({ invoke, handlers: listeners, dispatch }),
    writable: false,
    configurable: @HANDOVER@,
    enumerable: false,
  });

  // Windows without a title bar are moved by their [data-drag-region] elements; controls
  // inside such a region keep their clicks.
  const CONTROLS = 'input, button, textarea, select, option, a[href], [contenteditable]';
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const target = e.target instanceof Element ? e.target : null;
    if (!target || !target.closest('[data-drag-region]')) return;
    if (target.closest(CONTROLS)) return;
    e.preventDefault();
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize'
                               : 'plugin:window|start_dragging';
    invoke(cmd).catch(() => {});
  });
})();
)JS";
  const std::string_view mark = "@HANDOVER@";
  // The mark must stay in the script exactly once: only the first is replaced, and without one
  // find() gives npos and replace() throws. The word goes in unquoted, as a JavaScript boolean.
  script.replace(script.find(mark), mark.size(), handover ? "true" : "false");
  return script;
}

}  // namespace framework::gtk::detail
