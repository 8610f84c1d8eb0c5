"""The gateway road: a central unit's VADUnet gateway on 127.0.0.1."""

import select
import socket
import struct
import threading
import time

from . import bus as busmod
from . import codec

STX, SOH = 0x02, 0x01
# Fields of each request, the command code and the sequence number included.
REQUEST_FIELDS = {
    "01": 4,
    "21": 6,
    "23": 6,
    "22": 7,
    "24": 7,
    "26": 5,
    "27": 8,
    "28": 2,
    "32": 2,
    "35": 2,
}
# After this idle time an envelope of an unknown command is taken as complete.
IDLE_END_S = 0.05
RECV_POLL_S = 0.5


class Closed(Exception):
    pass


class Connection:
    def __init__(self, gateway, sock, conn_id):
        self.gw = gateway
        self.sock = sock
        self.id = conn_id
        self.buf = bytearray()
        self.closed = False
        self.pending = None  # "reset" or "close" asked for by drop()
        self.thread = None
        self.lock = threading.Lock()

    # -- socket

    def _recv_more(self, timeout):
        try:
            r, _, _ = select.select([self.sock], [], [], timeout)
        except (ValueError, OSError):  # closed by drop_connections
            raise Closed()
        if not r:
            return False
        try:
            data = self.sock.recv(4096)
        except OSError:
            data = b""
        if not data:
            raise Closed()
        self.buf += data
        return True

    def _byte(self, idle=None):
        """Next input byte; with idle set, None when nothing comes for that long."""
        while not self.buf:
            if self.closed or self.gw.stopping:
                raise Closed()
            got = self._recv_more(idle if idle is not None else RECV_POLL_S)
            if not got and idle is not None:
                return None
        b = self.buf[0]
        del self.buf[0]
        return b

    def send(self, data):
        with self.lock:
            if not self.closed:
                try:
                    self.sock.sendall(data)
                except OSError:
                    self.closed = True

    def close(self, reset=False):
        """Close from the connection's own thread (or after it has ended)."""
        with self.lock:
            self.closed = True
            try:
                if reset:
                    self.sock.setsockopt(
                        socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)
                    )
                self.sock.close()
            except OSError:
                pass

    def drop(self, reset):
        """Close from another thread: wake the reader, let its thread close, wait for it.

        A socket closed under a select() of another thread is only released when that
        select returns, so the reset would go out late."""
        self.pending = "reset" if reset else "close"
        try:
            self.sock.shutdown(socket.SHUT_RD)
        except OSError:
            pass
        if self.thread is not None and self.thread is not threading.current_thread():
            self.thread.join(2.0)

    # -- envelopes

    def read_request(self):
        """One request envelope: (raw bytes, fields) or (raw, None) when it is malformed."""
        junk = bytearray()
        while True:
            b = self._byte(IDLE_END_S if junk else None)
            if b == STX or (b is None and junk):
                if junk:
                    self.gw.log.add("gateway", "in", bytes(junk), conn=self.id, error="junk")
                    junk.clear()
                if b == STX:
                    break
                continue
            junk.append(b)
        raw = bytearray([STX])
        fields = []
        cur = bytearray()
        want = None
        while True:
            b = self._byte(IDLE_END_S if want is None and fields else None)
            if b is None:  # unknown command: the last byte read was the checksum
                return bytes(raw), (fields if len(cur) == 1 else None)
            raw.append(b)
            if b == STX:
                self.gw.log.add(
                    "gateway",
                    "in",
                    bytes(raw[:-1]),
                    conn=self.id,
                    error="start byte inside a message",
                )
                raw, fields, cur, want = bytearray([STX]), [], bytearray(), None
                continue
            if b == SOH:
                fields.append(bytes(cur))
                cur = bytearray()
                if len(fields) == 1:
                    want = REQUEST_FIELDS.get(fields[0].decode("latin-1"))
                if want is not None and len(fields) == want:
                    raw.append(self._byte())
                    return bytes(raw), fields
            else:
                cur.append(b)

    def serve(self):
        gw = self.gw
        gw.log.add("gateway", "event", conn=self.id, event="accept")
        try:
            if not self._greet():
                return
            while not self.closed and not gw.stopping:
                raw, fields = self.read_request()
                gw.handle(self, raw, fields)
                gw.log.flush()  # the reply is out: the log file may take its time now
        except Closed:
            pass
        finally:
            gw.log.add("gateway", "event", conn=self.id, event="closed")
            self.close(reset=(self.pending == "reset"))
            gw.forget(self)

    def _greet(self):
        gw = self.gw
        with gw.bus.lock:
            f = gw.bus.take_fault("gateway", "greeting")
        mode = f.params.get("mode", "other") if f else "normal"
        if mode == "normal":
            data = gw.greeting
        elif mode == "other":
            data = codec.parse_hex_loose(f.params.get("hex", "56 41 44 58"))
        elif mode == "short":
            data = gw.greeting[:3]
        elif mode == "none":
            data = b""
        else:
            raise ValueError("greeting mode must be other, short or none")
        if data:
            gw.log.add(
                "gateway",
                "out",
                data,
                conn=self.id,
                kind="greeting",
                **({"faults": ["greeting"]} if f else {}),
            )
            self.send(data)
        if mode == "short":
            time.sleep(0.05)
            self.close()
            return False
        if mode == "none":
            # Say nothing; keep the connection until the peer gives up.
            while not self.closed and not gw.stopping:
                self._recv_more(RECV_POLL_S)
                self.buf.clear()
            return False
        return True


class Gateway:
    def __init__(self, bus, log, stats, bus_handle=1, status="0000", greeting=b"VADU"):
        self.bus = bus
        self.log = log
        self.stats = stats
        self.bus_handle = bus_handle
        self.status = status
        self.greeting = greeting
        self.stopping = False
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.host, self.port = self.sock.getsockname()
        self.conns = []
        self.conn_lock = threading.Lock()
        self.next_id = 1
        self.thread = threading.Thread(target=self._accept_loop, name="gateway", daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping = True
        try:
            self.sock.close()
        except OSError:
            pass
        self.drop_connections(reset=False)

    def configure(self, cfg):
        for key in list(cfg):
            if key == "bus_handle":
                self.bus_handle = codec.to_int(cfg[key])
            elif key == "status":
                self.status = str(cfg[key])
            elif key == "greeting":
                g = cfg[key]
                self.greeting = g.encode("latin-1") if isinstance(g, str) else bytes(g)
            elif key != "cmd":
                raise ValueError("unknown gateway field %r" % key)

    def describe(self):
        return {
            "address": "%s:%d" % (self.host, self.port),
            "bus_handle": self.bus_handle,
            "status": self.status,
            "greeting": self.greeting.decode("latin-1"),
            "connections": len(self.conns),
        }

    def _accept_loop(self):
        while not self.stopping:
            try:
                sock, _ = self.sock.accept()
            except OSError:
                return
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.conn_lock:
                conn = Connection(self, sock, self.next_id)
                self.next_id += 1
                self.conns.append(conn)
            conn.thread = threading.Thread(
                target=conn.serve, name="gateway-%d" % conn.id, daemon=True
            )
            conn.thread.start()

    def forget(self, conn):
        with self.conn_lock:
            if conn in self.conns:
                self.conns.remove(conn)

    def drop_connections(self, reset=True):
        with self.conn_lock:
            conns = list(self.conns)
        for c in conns:
            self.log.add("gateway", "event", conn=c.id, event="reset" if reset else "close")
            c.drop(reset)
        return len(conns)

    # -- requests

    def handle(self, conn, raw, fields):
        t_in = time.monotonic()
        entry = {"conn": conn.id}
        if fields is None or len(fields) < 2:
            self.log.add("gateway", "in", raw, error="malformed", **entry)
            return
        cmd = fields[0].decode("latin-1")
        seq_text = fields[1].decode("latin-1")
        entry.update(cmd=cmd, seq=int(seq_text) if seq_text.isdigit() else seq_text)
        if raw[-1] != codec.envelope_checksum(raw[:-1]):
            self.log.add("gateway", "in", raw, error="checksum", **entry)
            return
        try:
            args = self._decode_args(cmd, fields, entry)
        except (ValueError, IndexError):
            self.log.add("gateway", "in", raw, error="arguments", **entry)
            return
        self.stats.gateway_request()

        with self.bus.lock:
            answer = self._answer(cmd, args, entry)
        self.log.add(
            "gateway", "in", raw, t=t_in, **{k: v for k, v in entry.items() if k != "reply"}
        )
        if answer is None:
            return
        self._send_reply(conn, cmd, fields[1], answer, entry)

    def _decode_args(self, cmd, fields, entry):
        def num(i):
            return int(fields[i].decode("ascii"))

        if cmd in ("21", "22", "23", "24", "26", "27"):
            entry["handle"] = num(2)
        if cmd == "01":
            return [num(2), num(3)]
        if cmd in ("21", "23"):
            entry.update(group=num(3), station=num(4), param=num(5))
            return [num(3), num(4), num(5)]
        if cmd in ("22", "24"):
            entry.update(group=num(3), station=num(4), param=num(5), value=num(6))
            return [num(3), num(4), num(5), num(6)]
        if cmd == "26":
            entry.update(group=num(3), station=num(4))
            return [num(3), num(4)]
        if cmd == "27":
            flags = fields[6]
            entry["flags"] = flags[0] if len(flags) == 1 else codec.hex_plain(flags)
            frame = codec.parse_hex(fields[7])
            entry["frame"] = (
                codec.hex_spaced(frame) if frame is not None else fields[7].decode("latin-1")
            )
            if frame is not None:
                entry.update(busmod.log_fields(busmod.parse_request(frame)))
            return [flags, frame]
        return []

    def _answer(self, cmd, args, entry):
        """Reply fields after the sequence number, or None for no reply (bus lock held)."""
        bus = self.bus
        central = bus.central
        if bus.take_fault("gateway", "no_answer", command=cmd):
            entry["faults"] = ["no_answer"]
            return None
        f = bus.take_fault("gateway", "reset", command=cmd, peek=True)
        if f and codec.to_int(f.params.get("after", 1)) <= 0:
            bus.consume(f)
            entry["faults"] = ["reset"]
            entry["reply"] = "reset"
            return ("reset",)
        if cmd == "01":
            return [str(self.bus_handle)]
        if cmd in ("21", "23"):
            g, s, p = args
            mem = "ram" if cmd == "21" else "eeprom"
            if (g, s) != central.addr:
                return ["0", "T"]
            return [str(central.word(mem, p & busmod.MAX_PARAM)), "F"]
        if cmd in ("22", "24"):
            g, s, p, v = args
            mem = "ram" if cmd == "22" else "eeprom"
            if (g, s) != central.addr:
                return ["T"]
            central.write(mem, p & busmod.MAX_PARAM, v & 0xFFFF)
            return ["F"]
        if cmd == "26":
            # The gateway asks the address with a type enquiry on its bus, so module
            # faults (silent, bad checksum, ...) show here as they do in "27".
            g, s = args
            if codec.is_broadcast((g, s)) or not (0 <= g < 64 and 0 <= s < 64):
                return ["", "T"]
            out = bus.exchange(codec.build_request((g, s), b"\x05"), "gateway")
            if out.faults:
                entry["faults"] = list(out.faults)
            payload = codec.decode_reply(out.reply)
            if payload is None:
                return ["", "T"]
            cut = payload.find(0)
            return [payload[:cut] if cut >= 0 else payload, "F"]
        if cmd == "27":
            return self._general_message(args, entry)
        if cmd == "28":
            return [central.current_type_text(), central.second_text]
        if cmd == "32":
            return [self.status]
        if cmd == "35":
            return [str(central.addr[1]), str(central.addr[0])]
        entry["error"] = "unknown command"
        return None

    def _general_message(self, args, entry):
        req_flags, frame = args
        no_reply = len(req_flags) == 1 and (req_flags[0] & 0x01)
        bus = self.bus
        f = bus.take_fault("gateway", "flags", command="27")
        if f:
            # The frame is still put on the bus; only the findings are forced.
            if frame:
                bus.exchange(frame, "gateway")
            entry["faults"] = ["flags"]
            return [
                bytes([codec.to_int(f.params.get("value", 0x41)) & 0xFF]),
                codec.hex_plain(codec.parse_hex_loose(f.params.get("frame", ""))),
            ]
        if frame is None:
            return [b"\x48", ""]
        if not frame:
            return [b"\x41", ""]
        out = bus.exchange(frame, "gateway")
        if out.faults:
            entry["faults"] = list(out.faults)
        if out.delay_ms:
            entry["delay_ms"] = out.delay_ms
        if no_reply:
            return [b"\x40", ""]
        if out.reply is None:
            return [b"\x41", ""]
        return [b"\x40", codec.hex_plain(out.reply)]

    def _send_reply(self, conn, cmd, seq, answer, entry):
        if answer == ("reset",):
            self.log.add("gateway", "event", conn=conn.id, event="reset")
            conn.close(reset=True)
            return
        delay_ms = entry.get("delay_ms", 0)
        fields = [seq] + [a if isinstance(a, bytes) else codec.encode_text(a) for a in answer]
        faults = []
        with self.bus.lock:

            def take(kind):
                return self.bus.take_fault("gateway", kind, command=cmd)

            if cmd == "27" and take("lower_hex"):
                faults.append("lower_hex")
                fields[-1] = fields[-1].lower()
            f = take("fields")
            if f:
                faults.append("fields")
                fields = [seq] + [codec.encode_text(x) for x in f.params.get("fields", [])]
            if take("missing_field"):
                faults.append("missing_field")
                fields = fields[:-1]
            f = take("extra_field")
            if f:
                faults.append("extra_field")
                fields = fields + [codec.encode_text(f.params.get("field", "X"))]
            reply = codec.build_envelope(fields)
            if take("bad_checksum"):
                faults.append("bad_checksum")
                reply = reply[:-1] + bytes([reply[-1] ^ 0x80])
            if take("stx_inside"):
                faults.append("stx_inside")
                cut = 1 + len(seq) + 1
                reply = reply[:cut] + b"\x02" + reply[cut:]
            stale = take("stale")
            if stale:
                faults.append("stale")
                old = (
                    (int(seq) - codec.to_int(stale.params.get("offset", 1))) % 256
                    if seq.isdigit()
                    else 0
                )
                stale_reply = codec.build_envelope([str(old).encode()] + fields[1:])
            junk = take("junk")
            if junk:
                faults.append("junk")
                junk_bytes = codec.parse_hex_loose(junk.params.get("hex", "FF 00 41"))
            f = take("delay")
            if f:
                faults.append("delay")
                delay_ms += codec.to_int(f.params.get("ms", 2500))
            reset = self.bus.take_fault("gateway", "reset", command=cmd, peek=True)
            reset_now = False
            if reset:
                reset.progress += 1
                if reset.progress >= codec.to_int(reset.params.get("after", 1)):
                    reset.progress = 0
                    self.bus.consume(reset)
                    faults.append("reset")
                    reset_now = True
        if delay_ms:
            time.sleep(delay_ms / 1000.0)
        fault_field = {"faults": faults} if faults else {}
        if stale:
            self.log.add(
                "gateway",
                "out",
                stale_reply,
                conn=conn.id,
                cmd=cmd,
                seq=int(stale_reply[1 : stale_reply.index(SOH)]),
                kind="stale",
            )
            conn.send(stale_reply)
        if junk:
            self.log.add("gateway", "out", junk_bytes, conn=conn.id, cmd=cmd, kind="junk")
            conn.send(junk_bytes)
        out = {"conn": conn.id, "cmd": cmd, "seq": entry["seq"]}
        if cmd == "27" and len(answer) == 2 and "fields" not in faults:
            out["flags"] = answer[0][0]
            out["frame"] = codec.hex_spaced(codec.parse_hex(answer[1]) or b"")
        self.log.add("gateway", "out", reply, **out, **fault_field)
        conn.send(reply)
        self.stats.gateway_reply()
        if reset_now:
            mode = reset.params.get("mode", "reset")
            self.log.add(
                "gateway", "event", conn=conn.id, event="reset" if mode == "reset" else "close"
            )
            conn.close(reset=(mode == "reset"))
