"""The serial road: a pty pair whose master end plays the interface and the modules."""

import os
import select
import threading
import time
import traceback
import tty

from . import bus as busmod
from . import codec

# A request ends with the byte after its end byte BC (only the start and end bytes of a
# request are >= 0x80). Anything else the master writes (a general message need not be a
# frame) is taken as complete after this idle time; one write() reaches us in one go.
REQUEST_END = 0xBC
IDLE_END_S = 0.01
MAX_MESSAGE = 4096


class SerialSide:
    def __init__(self, bus, log, stats, echo=False, reply_delay_ms=0, baud=4800, wire_time=False):
        self.bus = bus
        self.log = log
        self.stats = stats
        self.echo = echo
        self.reply_delay_ms = reply_delay_ms
        self.baud = baud
        self.wire_time = wire_time
        self.master, self.slave = os.openpty()
        # Raw on both ends: the line discipline must neither echo nor translate anything.
        tty.setraw(self.master)
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.inbuf = bytearray()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, name="serial", daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping = True

    def configure(self, cfg):
        for key in list(cfg):
            if key == "echo":
                self.echo = bool(cfg[key])
            elif key == "reply_delay_ms":
                self.reply_delay_ms = codec.to_int(cfg[key])
            elif key == "baud":
                self.baud = codec.to_int(cfg[key])
                if self.baud <= 0:
                    raise ValueError("baud must be positive")
            elif key == "wire_time":
                self.wire_time = bool(cfg[key])
            elif key == "end_byte":
                self.bus.default_end_byte = busmod._end_byte(cfg[key])
            elif key != "cmd":
                raise ValueError("unknown serial field %r" % key)

    def describe(self):
        return {
            "path": self.path,
            "echo": self.echo,
            "reply_delay_ms": self.reply_delay_ms,
            "baud": self.baud,
            "wire_time": self.wire_time,
            "end_byte": "%02X" % self.bus.default_end_byte,
        }

    # -- reading

    def _message_end(self):
        """Index just past a complete message in inbuf, or None."""
        i = self.inbuf.find(REQUEST_END)
        if 0 <= i < len(self.inbuf) - 1:
            return i + 2
        if len(self.inbuf) >= MAX_MESSAGE:
            return len(self.inbuf)
        return None

    def _read_message(self):
        first_at = time.monotonic() if self.inbuf else None
        while not self.stopping:
            end = self._message_end()
            if end is not None:
                msg = bytes(self.inbuf[:end])
                del self.inbuf[:end]
                return msg, first_at
            timeout = IDLE_END_S if self.inbuf else 0.5
            r, _, _ = select.select([self.master], [], [], timeout)
            if not r:
                if self.inbuf:
                    msg = bytes(self.inbuf)
                    self.inbuf.clear()
                    return msg, first_at
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                time.sleep(0.01)
                continue
            if data and first_at is None:
                first_at = time.monotonic()
            self.inbuf += data
        return None, None

    def _run(self):
        while not self.stopping:
            try:
                msg, t0 = self._read_message()
                if msg is None:
                    return
                self._serve(msg, t0)
                self.log.flush()  # the reply is out: the log file may take its time now
            except Exception:  # keep serving; a bug shows on stderr
                traceback.print_exc()

    # -- answering

    def _master_sent(self):
        """Whether the master has written again (without waiting)."""
        r, _, _ = select.select([self.master], [], [], 0)
        return bool(r)

    def _write_paced(self, data, start, byte_s, gap=None):
        """Write data; with the wire-time model byte i lands at start + (i+1) * byte_s. A master
        that writes again meanwhile has given up on this answer (and discards what it still
        gets): the rest is dropped, so that the next request is served from when it came, not
        after a paced answer nobody reads. Returns False when the rest was dropped."""
        if not data:
            return True
        if byte_s <= 0:
            if gap and 0 < gap[0] < len(data):
                self._write(data[: gap[0]])
                time.sleep(gap[1] / 1000.0)
                self._write(data[gap[0] :])
            else:
                self._write(data)
            return True
        t = start
        for i, b in enumerate(data):
            if gap and i == gap[0] and i > 0:
                t += gap[1] / 1000.0
            t += byte_s
            delay = t - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if self._master_sent():
                return False
            self._write(bytes([b]))
        return True

    def _write(self, data):
        while data:
            n = os.write(self.master, data)
            data = data[n:]

    def _serve(self, msg, t0):
        out = self.bus.exchange(msg, "serial")
        fields = busmod.log_fields(out.info)
        if out.faults:
            fields["faults"] = list(out.faults)
        self.log.add("serial", "in", msg, t=t0, **fields)
        byte_s = 11.0 / self.baud if self.wire_time else 0.0
        self.stats.serial_request(msg, byte_s)

        echo = msg if self.echo else None
        if out.echo_fault:
            how, n = out.echo_fault
            echo = bytearray(msg)
            if how == "wrong":
                i = len(echo) - 1 if n is None else codec.to_int(n)
                if 0 <= i < len(echo):
                    echo[i] ^= 0x01
            else:
                echo = echo[: (len(echo) - 1) if n is None else codec.to_int(n)]
            echo = bytes(echo)
        if echo:
            entry = self.log.add(
                "serial",
                "out",
                echo,
                kind="echo",
                **({"faults": list(out.faults)} if out.echo_fault else {}),
            )
            whole = self._write_paced(echo, t0, byte_s)
            self.log.amend(entry, end=time.monotonic(), **({} if whole else {"cut": True}))
            if not whole:
                return
        if out.reply is None:
            return
        start = max(time.monotonic(), t0 + len(msg) * byte_s)
        delay = (self.reply_delay_ms + out.delay_ms) / 1000.0
        start += delay
        wait = start - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        rfields = {"kind": "reply"}
        if "addr" in fields:
            rfields["addr"] = fields["addr"]
        if out.faults:
            rfields["faults"] = list(out.faults)
        # The entry starts where the paced bytes start: a thread that woke late sends its first
        # bytes at once to keep to that pace, and the entry's time is still the reply's start.
        entry = self.log.add("serial", "out", out.reply, t=start, **rfields)
        whole = self._write_paced(out.reply, start, byte_s, out.gap)
        self.log.amend(entry, end=time.monotonic(), **({} if whole else {"cut": True}))
        if whole:
            self.stats.serial_reply(out.reply, byte_s)
