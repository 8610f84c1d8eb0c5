"""The wire log: every frame and envelope that crosses the pty or the gateway socket."""

import json
import threading
import time


class WireLog:
    def __init__(self, path=None, limit=200000):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)  # an entry was added or amended
        self.entries = []
        self.dropped = 0
        self.limit = limit
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.unwritten = []  # entries for the file, written by flush()

    def add(self, side, direction, data=None, t=None, **fields):
        """Adds an entry at once (the control channel sees it); the file gets it at the next
        flush(), which the serving threads call after their reply is out."""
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
                self.unwritten.append(entry)
            self.changed.notify_all()
        return entry

    def amend(self, entry, **fields):
        """Adds fields to an entry that add() returned (before its file line is written)."""
        with self.lock:
            entry.update(fields)
            self.changed.notify_all()

    def wait_for(self, match, has, count, timeout):
        """The entries holding every key and value of `match` and every key of `has`, once there
        are `count` of them; None when there are fewer after `timeout` seconds."""

        def found():
            return [
                dict(e)
                for e in self.entries
                if all(e.get(k) == v for k, v in match.items()) and all(k in e for k in has)
            ]

        with self.lock:
            if self.changed.wait_for(lambda: len(found()) >= count, timeout):
                return found()
        return None

    def flush(self):
        """Writes the entries added since the last flush to the file, if there is one."""
        if not self.file:
            return
        with self.lock:
            lines = "".join(json.dumps(e) + "\n" for e in self.unwritten)
            self.unwritten = []
            if lines and self.file:
                self.file.write(lines)
                self.file.flush()

    def snapshot(self):
        self.flush()
        with self.lock:
            return [dict(e) for e in self.entries], self.dropped

    def clear(self):
        self.flush()
        with self.lock:
            self.entries = []
            self.dropped = 0

    def close(self):
        self.flush()
        if self.file:
            self.file.close()
            self.file = None
