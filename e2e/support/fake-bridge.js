// The fake shell bridge of the browser tests. It is installed before any page script (after a
// line that sets window.__FAKE_SETUP__) and implements the same contract as the shell's own
// bridge (see web/shell/bridge.ts): window.__VADU__ with invoke, listen and emit. Every call is
// recorded in window.__FAKE__.calls for the test to read.
(() => {
  const setup = window.__FAKE_SETUP__ || {};
  const listeners = new Map();
  const fake = {
    calls: [],
    logs: [],
    // Each request through the shell with its times (ms since 1970): asked, head in, body ended.
    http: [],
    config: setup.config === undefined ? null : setup.config,
    files: setup.files || {},
    dffJson: setup.dffJson || {},
    dialogAnswers: setup.dialogAnswers || [],
    written: {},
    unwritable: setup.unwritable || [],
    window: Object.assign({ resizable: true, maximized: false, width: 1460, height: 800 }, setup.window || {}),
    destroyed: false,
    fire(event, payload) {
      bridge.emit(event, payload === undefined ? {} : payload);
    },
  };

  // Runs fn in a task of its own, after the answer of the call that asked for it: a posted
  // message, not a timer, so that a test may stop the page's clock.
  const tasks = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => tasks.shift()();
  const later = (fn) => {
    tasks.push(fn);
    channel.port2.postMessage(null);
  };

  const nativeFetches = new Map();
  const fail = (text) => Promise.reject(text);

  function base64(bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  }

  async function httpFetch(p) {
    const controller = new AbortController();
    nativeFetches.set(p.rid, controller);
    const record = { rid: p.rid, method: p.method, url: p.url, asked: Date.now() };
    fake.http.push(record);
    let response;
    try {
      response = await fetch(p.url, {
        method: p.method,
        headers: p.headers,
        body: p.body == null ? undefined : p.body,
        signal: controller.signal,
      });
    } catch (e) {
      nativeFetches.delete(p.rid);
      record.failed = Date.now();
      throw String(e && e.message ? e.message : e);
    }
    record.head = Date.now();
    const head = {
      status: response.status,
      statusText: response.statusText,
      url: response.url,
      headers: Array.from(response.headers.entries()),
    };
    // The body follows as events, after the head has been answered.
    later(async () => {
      try {
        if (response.body) {
          const reader = response.body.getReader();
          for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            bridge.emit("http:body", { rid: p.rid, chunk: base64(value) });
          }
        }
        bridge.emit("http:body", { rid: p.rid, done: true });
        record.ended = Date.now();
      } catch (e) {
        record.failed = Date.now();
        if (!controller.signal.aborted) bridge.emit("http:body", { rid: p.rid, error: String(e) });
      } finally {
        nativeFetches.delete(p.rid);
      }
    });
    return head;
  }

  function fileEntry(path) {
    const entry = fake.files[path];
    if (entry === undefined) throw "No such file or directory (os error 2)";
    return entry;
  }

  const handlers = {
    // With holdConfig the answer waits until the test calls window.__FAKE__.releaseConfig().
    "vadurpc:get_startup_config": () => {
      const answer = () => (fake.config ? fake.config : fail("no window config"));
      if (!setup.holdConfig) return answer();
      return new Promise((resolve) => (fake.releaseConfig = () => resolve(answer())));
    },
    "vadurpc:get_dff_json": (p) => (p.file in fake.dffJson ? fake.dffJson[p.file] : fail("Failed to convert DFF")),
    "vadurpc:open_log_dir": () => true,

    "plugin:window|set_title": () => null,
    "plugin:window|set_icon": () => null,
    "plugin:window|set_closable": () => null,
    "plugin:window|is_resizable": () => fake.window.resizable,
    "plugin:window|is_maximized": () => fake.window.maximized,
    "plugin:window|inner_size": () => ({ width: fake.window.width, height: fake.window.height }),
    "plugin:window|minimize": () => null,
    "plugin:window|maximize": () => null,
    "plugin:window|unmaximize": () => null,
    "plugin:window|toggle_maximize": () => {
      fake.window.maximized = !fake.window.maximized;
      later(() => bridge.emit("window:resized", { width: fake.window.width, height: fake.window.height }));
      return null;
    },
    "plugin:window|start_dragging": () => null,
    "plugin:window|close": () => {
      // The shell turns a close request into the page's close-requested event.
      later(() => bridge.emit("window:close-requested", {}));
      return null;
    },
    "plugin:window|destroy": () => {
      fake.destroyed = true;
      return null;
    },

    "plugin:path|resolve_directory": (p) => "/fake/resources/" + p.path,
    "plugin:os|os_type": () => "linux",
    "plugin:opener|open_url": () => null,
    "plugin:log|log": (p) => {
      fake.logs.push(p);
      return null;
    },

    "plugin:fs|read_file": (p) => {
      const entry = fileEntry(p.path);
      return entry.base64 !== undefined ? entry.base64 : btoa(unescape(encodeURIComponent(entry.text)));
    },
    "plugin:fs|read_text_file": (p) => {
      const entry = fileEntry(p.path);
      return entry.text !== undefined ? entry.text : atob(entry.base64);
    },
    "plugin:fs|write_text_file": (p) => {
      if (fake.unwritable.includes(p.path)) throw "Permission denied (os error 13)";
      fake.written[p.path] = p.contents;
      return null;
    },

    "plugin:dialog|message": () => (fake.dialogAnswers.length ? fake.dialogAnswers.shift() : null),
    "plugin:dialog|ask": () => (fake.dialogAnswers.length ? fake.dialogAnswers.shift() : false),
    "plugin:dialog|confirm": () => (fake.dialogAnswers.length ? fake.dialogAnswers.shift() : false),
    "plugin:dialog|open": () => (fake.dialogAnswers.length ? fake.dialogAnswers.shift() : null),
    "plugin:dialog|save": () => (fake.dialogAnswers.length ? fake.dialogAnswers.shift() : null),

    "plugin:http|fetch": httpFetch,
    "plugin:http|fetch_cancel": (p) => {
      const controller = nativeFetches.get(p.rid);
      if (controller) controller.abort();
      nativeFetches.delete(p.rid);
      return null;
    },
  };

  const bridge = {
    invoke(command, payload) {
      fake.calls.push({ command, payload: payload === undefined ? {} : JSON.parse(JSON.stringify(payload)) });
      const handler = handlers[command];
      if (!handler) return Promise.reject("Command " + command + " not found");
      try {
        return Promise.resolve(handler(payload || {}));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    emit(event, payload) {
      for (const handler of Array.from(listeners.get(event) || [])) handler(payload);
    },
  };

  Object.defineProperty(window, "__VADU__", { value: Object.freeze(bridge), configurable: false });
  window.__FAKE__ = fake;
})();
