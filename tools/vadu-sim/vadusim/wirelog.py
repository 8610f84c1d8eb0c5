"""The wire log: every frame and envelope that crosses the pty or the gateway socket."""

import json
import threading
import time


class WireLog:
    def __init__(self, path=None, limit=200000):
        self.lock = threading.Lock()
        self.entries = []
        self.dropped = 0
        self.limit = limit
        self.file = open(path, "a", encoding="utf-8") if path else None

    def add(self, side, direction, data=None, t=None, **fields):
        entry = {"t": time.monotonic() if t is None else t, "side": side, "dir": direction}
        if data is not None:
            entry["hex"] = " ".join("%02X" % b for b in data)
        entry.update(fields)
        with self.lock:
            self.entries.append(entry)
            if len(self.entries) > self.limit:
                del self.entries[0]
                self.dropped += 1
            if self.file:
                self.file.write(json.dumps(entry) + "\n")
                self.file.flush()
        return entry

    def snapshot(self):
        with self.lock:
            return list(self.entries), self.dropped

    def clear(self):
        with self.lock:
            self.entries = []
            self.dropped = 0

    def close(self):
        if self.file:
            self.file.close()
            self.file = None
