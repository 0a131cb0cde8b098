/*
 * Holds the JavaScript the shell injects into its pages and builds it into strings. A request runs
 * from the page through the isolated world to native code. kIpc's invoke dispatches a
 * __norvu_ipc_req DOM event carrying "id:command\nargs". relay_script posts everything after the
 * id to the message handler and dispatches the reply back as __norvu_ipc_res "id:" plus a status
 * letter and JSON. Events go the other way: wake_events_body calls __wake, and the page pulls
 * batches with the __norvu_events command until one comes back empty.
 */
#include "shell/core/page_scripts.hpp"

#include "json/value.hpp"

namespace norvu::shell {

// Runs in WebKit's isolated world, where page scripts cannot reach the message handler, so DOM
// events are the only link between the two worlds.
std::string_view relay_script() {
  return R"JS((() => {
  if (location.protocol !== 'norvu-app:' || location.host !== 'localhost') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.norvu;
  if (!handler) return;
  document.addEventListener('__norvu_ipc_req', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const c = d.indexOf(':');
    if (c <= 0) return;
    const id = d.slice(0, c);
    const answer = (text) => document.dispatchEvent(new CustomEvent('__norvu_ipc_res', { detail: id + ':' + text }));
    handler.postMessage(d.slice(c + 1)).then(
      (r) => answer(typeof r === 'string' ? r : 'e"bridge reply was not text"'),
      (err) => answer('e' + JSON.stringify(String(err && err.message || err))));
  });
})();
)JS";
}

// The letter after the colon decides: 'o' resolves with the parsed JSON, anything else rejects
// with it. Replies for unknown ids are ignored, and unparsable ones reject with the parse error.
// Example: "7:o[1,2]" resolves request 7 with [1,2]. The early return keeps a second injection
// from touching the frozen, non-configurable __NORVU_IPC__. fetchEvents asks for the next batch
// before delivering the current one, and after a failed fetch it retries in 100 ms.
static constexpr std::string_view kIpc = R"JS((() => {
  if (window.__NORVU_IPC__) return;
  const pending = new Map();
  const callbacks = new Map();
  let nextRequest = 1;
  let nextCallback = 1;
  document.addEventListener('__norvu_ipc_res', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const c = d.indexOf(':');
    const id = Number(d.slice(0, c));
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    let value;
    try {
      value = JSON.parse(d.slice(c + 2));
    } catch (err) {
      p.reject(String(err));
      return;
    }
    if (d.charAt(c + 1) === 'o') p.resolve(value); else p.reject(value);
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (err) {
      reject(String(err));
      return;
    }
    const id = nextRequest++;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('__norvu_ipc_req', { detail: id + ':' + String(cmd) + '\n' + text }));
  });
  const transformCallback = (fn, once = false) => {
    const id = nextCallback++;
    callbacks.set(id, once ? (v) => { callbacks.delete(id); return fn(v); } : fn);
    return id;
  };
  const unregisterCallback = (id) => { callbacks.delete(id); };
  // A batch holds runs: [handler, eventId, event, [payload, ...]].
  const deliver = (list) => {
    for (const [handler, id, event, payloads] of list) {
      for (const payload of payloads) {
        // Looked up each time: a handler may be dropped by the one before.
        const fn = callbacks.get(handler);
        if (!fn) break;
        try { fn({ event, id, payload }); } catch (err) { console.error('[Norvu] event handler failed', err); }
      }
    }
  };
  // The shell only says that events are waiting; the page fetches them as
  // bridge replies, the fastest way for large text to reach the page, one
  // batch after another until the shell answers with an empty one.
  const fetchEvents = () => {
    invoke('__norvu_events').then((list) => {
      // Ask for the next batch first: the shell packs it while this one is
      // delivered, and replies keep their order.
      if (list.length) fetchEvents();
      deliver(list);
    }, (err) => {
      // That batch is gone; the shell still waits for this page to go on.
      console.error('[Norvu] event batch lost', err);
      setTimeout(fetchEvents, 100);
    });
  };
  const wake = () => { fetchEvents(); };
  const convertFileSrc = (path) =>
    'norvu-asset://localhost' + String(path).split('/').map(encodeURIComponent).join('/').replace(/^(?!\/)/, '/');
  Object.defineProperty(window, '__NORVU_IPC__', {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, convertFileSrc, __wake: wake }),
    writable: false, configurable: false,
  });
})();
)JS";

// The global objects of the shell core and its plug-ins. The interface talks
// to __NORVU_IPC__ directly; these exist for scripts that expect them.
static constexpr std::string_view kGlobals = R"JS((() => {
  const ipc = window.__NORVU_IPC__;
  const ns = {};
  const def = (name, obj) => { ns[name] = Object.freeze(obj); };
  const cmd = (plugin, command) => (args = {}) => ipc.invoke('plugin:' + plugin + '|' + command, args);
  def('core', {
    invoke: ipc.invoke, transformCallback: ipc.transformCallback, convertFileSrc: ipc.convertFileSrc,
    app: { getVersion: cmd('app', 'version'), getName: cmd('app', 'name'), getIdentifier: cmd('app', 'identifier') },
    event: {
      listen: async (event, fn) => {
        const handler = ipc.transformCallback(fn);
        const eventId = await ipc.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
        return async () => { ipc.unregisterCallback(handler); await ipc.invoke('plugin:event|unlisten', { event, eventId }); };
      },
      emit: (event, payload) => ipc.invoke('plugin:event|emit', { event, payload }),
    },
  });
  def('deepLink', { getCurrent: () => ipc.invoke('plugin:deep-link|get_current') });
  def('dialog', {
    open: (options = {}) => ipc.invoke('plugin:dialog|open', { options }),
    save: (options = {}) => ipc.invoke('plugin:dialog|save', { options }),
    message: (message, options = {}) => ipc.invoke('plugin:dialog|message', { message: String(message), ...options }),
    ask: (message, options = {}) => ipc.invoke('plugin:dialog|ask', { message: String(message), ...options }),
    confirm: (message, options = {}) => ipc.invoke('plugin:dialog|confirm', { message: String(message), ...options }),
  });
  def('fs', {
    exists: (path) => ipc.invoke('plugin:fs|exists', { path }),
    readTextFile: (path) => ipc.invoke('plugin:fs|read_text_file', { path }),
    writeTextFile: (path, data) => ipc.invoke('plugin:fs|write_text_file', { path, data }),
    readDir: (path) => ipc.invoke('plugin:fs|read_dir', { path }),
    mkdir: (path, options = {}) => ipc.invoke('plugin:fs|mkdir', { path, options }),
  });
  def('opener', {
    openUrl: (url, openWith) => ipc.invoke('plugin:opener|open_url', { url, with: openWith }),
    openPath: (path, openWith) => ipc.invoke('plugin:opener|open_path', { path, with: openWith }),
    revealItemInDir: (path) => ipc.invoke('plugin:opener|reveal_item_in_dir', { path }),
  });
  def('shell', { open: (path, openWith) => ipc.invoke('plugin:shell|open', { path, with: openWith }) });
  Object.defineProperty(window, '__NORVU__', { value: Object.freeze(ns), writable: false, configurable: false });
})();
)JS";

// Dialog plug-in: alert and confirm become the native dialogs; confirm
// answers through a promise. prompt stays the web view's own.
static constexpr std::string_view kDialog = R"JS((() => {
  const ipc = window.__NORVU_IPC__;
  const text = (m) => (m === undefined ? '' : String(m));
  window.alert = (message) => { ipc.invoke('plugin:dialog|message', { message: text(message) }).catch(() => {}); };
  window.confirm = (message) => ipc.invoke('plugin:dialog|confirm', { message: text(message) });
})();
)JS";

// Opener plug-in: links meant for a new window (or clicked with Ctrl/Shift)
// go to the system opener.
static constexpr std::string_view kOpener = R"JS((() => {
  const ipc = window.__NORVU_IPC__;
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.composedPath().find((el) => el instanceof Node && el.nodeName.toUpperCase() === 'A');
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    ipc.invoke('plugin:opener|open_url', { url: url.toString() }).catch((err) => console.error(err));
  });
})();
)JS";

// Shell plug-in: runs before the opener's listener (body before window).
static constexpr std::string_view kShell = R"JS((() => {
  const ipc = window.__NORVU_IPC__;
  const install = () => {
    document.body.addEventListener('click', (e) => {
      let el = e.target;
      while (el && el.tagName !== 'A') el = el.parentElement;
      if (!el || el.target !== '_blank') return;
      const href = el.getAttribute('href') === null ? '' : el.href;
      if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
      e.preventDefault();
      ipc.invoke('plugin:shell|open', { path: href }).catch((err) => console.error(err));
    });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
})();
)JS";

// Wraps all page-world parts in one origin check, so on any other page none of them runs.
std::string page_scripts() {
  std::string s;
  s += "if (location.protocol === 'norvu-app:' && location.host === 'localhost') {\n";
  // Order matters: kIpc defines window.__NORVU_IPC__, which each later part reads as it runs, and
  // kShell's body listener must exist for it to run before kOpener's window listener.
  for (auto part : {kIpc, kGlobals, kDialog, kOpener, kShell}) s += part;
  s += "}\n";
  return s;
}

std::string auth_emulator_script(std::string_view address) {
  std::string s = "window.__NORVU_TEST_AUTH_EMULATOR__ = ";
  json::write_string(s, address);
  s += ";\n";
  return s;
}

// It uses return, so it must run as a function body, not as a top-level script. It answers false
// when __NORVU_IPC__ is absent, as on a page outside the app origin where page_scripts defines
// nothing.
std::string_view wake_events_body() {
  return "const ipc = window.__NORVU_IPC__; if (!ipc) return false; ipc.__wake(); return true;";
}

}  // namespace norvu::shell
