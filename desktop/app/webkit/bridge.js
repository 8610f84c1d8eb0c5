(() => {
  if (window.__VADU__) return;
  const channel = window.webkit.messageHandlers.vadu;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = (e) => (typeof e === "string" ? e : e && typeof e.message === "string" ? e.message : String(e));
  const listeners = new Map();
  const bridge = {
    invoke(command, payload) {
      let text;
      try {
        text = stringify({ command: String(command), payload: payload === undefined ? {} : payload });
      } catch (e) {
        return Promise.reject(toText(e));
      }
      return new Promise((resolve, reject) => {
        post(text).then(
          (answer) => {
            let a;
            try {
              a = parse(answer);
            } catch (e) {
              reject("the shell's answer does not read as JSON");
              return;
            }
            if (a !== null && typeof a === "object" && "ok" in a) resolve(a.ok);
            else reject(a !== null && typeof a === "object" && typeof a.err === "string" ? a.err : "no answer");
          },
          (e) => reject(toText(e)),
        );
      });
    },
    listen(event, handler) {
      const name = String(event);
      if (typeof handler !== "function") throw new TypeError("the handler is not a function");
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(event, payload) {
      const set = listeners.get(String(event));
      if (!set) return 0;
      let n = 0;
      for (const handler of Array.from(set)) {
        n++;
        try {
          handler(payload);
        } catch (e) {
          setTimeout(() => {
            throw e;
          });
        }
      }
      return n;
    },
  };
  Object.defineProperty(window, "__VADU__", { value: Object.freeze(bridge), configurable: false, writable: false });
})();
