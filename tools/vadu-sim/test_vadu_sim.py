#!/usr/bin/env python3
"""Self-tests of vadu-sim: hand-built frames and envelopes over its pty and its TCP port.

The byte vectors are written out by hand; the two checksum helpers below are the only
code that computes anything, and they are deliberately separate from the simulator's.

Run: python3 -B tools/vadu-sim/test_vadu_sim.py
"""

import json
import os
import select
import socket
import subprocess
import sys
import termios
import time
import tty
import unittest

SIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vadu-sim")
QUIET = 0.15  # no byte for this long means "nothing more is coming"


def H(text):
    return bytes.fromhex(text)


def frame_cs(data):
    return (~sum(data)) & 0x7F


def reply(payload, end=0xB8):
    body = bytes(payload) + bytes([end])
    return body + bytes([frame_cs(body)])


def request(addr_bytes, body):
    inner = bytes(addr_bytes) + bytes(body) + b"\xBC"
    return b"\xC0" + inner + bytes([frame_cs(inner)])


def envelope(*fields):
    out = bytearray(b"\x02")
    for f in fields:
        out += f if isinstance(f, bytes) else f.encode("latin-1")
        out.append(1)
    s = sum(out) % 256
    out.append(3 if s in (1, 2) else s)
    return bytes(out)


class Sim:
    """The simulator as a child process, as the C++ tests run it."""

    def __init__(self, config, *flags):
        self.proc = subprocess.Popen(
            [sys.executable, "-B", SIM, "--config-json", json.dumps(config)] + list(flags),
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.ready = json.loads(self.proc.stdout.readline())

    def cmd(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def ok(self, **command):
        answer = self.cmd(**command)
        assert answer["ok"], answer
        return answer

    def close(self):
        self.proc.stdin.close()  # EOF ends the simulator
        status = self.proc.wait(timeout=5)
        self.proc.stdout.close()
        return status


SETTLE = 0.03  # after the expected bytes, wait this long for any surplus


def read_until_quiet(readable, read_one, first_timeout=0.5, want=None):
    """Read until nothing comes for QUIET seconds; with `want` (a byte count) stop
    waiting sooner, SETTLE seconds after that many bytes are in."""
    buf = bytearray()
    timeout = first_timeout
    while True:
        r, _, _ = select.select([readable], [], [], timeout)
        if not r:
            return bytes(buf)
        chunk = read_one()
        if not chunk:
            return bytes(buf)
        buf += chunk
        timeout = SETTLE if want is not None and len(buf) >= want else QUIET


class SerialPort:
    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def exchange(self, data, want=None):
        """Write a request; read what comes back. `want`: the bytes expected (only their
        count is used, to stop waiting early)."""
        termios.tcflush(self.fd, termios.TCIOFLUSH)
        os.write(self.fd, data)
        return self.read(want)

    def read(self, want=None):
        n = None if want is None else len(want)
        return read_until_quiet(self.fd, lambda: os.read(self.fd, 256), QUIET if n == 0 else 0.5, n)

    def read_frame(self, gap):
        """One frame as the master reads it: up to the byte after the first end byte,
        or until a gap longer than `gap` seconds."""
        buf = bytearray()
        while True:
            r, _, _ = select.select([self.fd], [], [], 0.5 if not buf else gap)
            if not r:
                return bytes(buf)
            buf += os.read(self.fd, 1)
            if len(buf) >= 2 and (buf[-2] & 0xF8) == 0xB8:
                return bytes(buf)

    def close(self):
        os.close(self.fd)


SERIAL_CONFIG = {
    "modules": [
        {"addr": "00:01", "type_text": "ABC V3.86:0AF", "name": "ABC_021", "ram": {"3": "0xFFFF"}},
        {
            "addr": "01:02",
            "model": "ABC",
            "version": "3.86",
            "variant": 1,
            "option": 21,
            "serial_number": 123456,
        },
        {"addr": "00:03", "type_text": "A\u00e9", "end_byte": "B9"},
        {
            "addr": "00:05",
            "ram": {
                "0": 1,
                "1": 2,
                "15": "0xBEEF",
                "5": "0x1234",
                "6": "0xABCD",
                "64": 64,
                "20": "0x0102",
                "21": "0xAA00",
            },
            "readonly": ["ram:20"],
            "write_mask": {"ram:21": "0x00FF"},
        },
        {"addr": "01:12", "model": "IOB"},
        {"addr": "00:07", "model": "IOA", "silent_on_range": True, "ram": {"0": 7}},
    ],
}


class SerialRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Sim(SERIAL_CONFIG, "--serial")
        cls.port = SerialPort(cls.sim.ready["serial"])

    @classmethod
    def tearDownClass(cls):
        cls.port.close()
        assert cls.sim.close() == 0

    def setUp(self):
        self.sim.ok(cmd="clear_faults")
        self.sim.ok(cmd="set_serial", echo=False, reply_delay_ms=0, wire_time=False)

    def test_requests_answered_byte_for_byte(self):
        range_words = "0001" "0002" + "0000" * 3 + "1234" "ABCD" + "0000" * 8 + "BEEF"
        name_words = "4142" "435F" "3032" "3100" + "0000" * 12
        cases = [
            ("type enquiry 0:1", "C0 01 05 BC 3D", reply(b"ABC V3.86:0AF")),
            (
                "short form text",
                "C0 01 05 BC 3D",
                H("41 42 43 20 56 33 2E 38 36 3A 30 41 46 B8 4B"),
            ),
            (
                "extended full 1:2",
                "C0 41 02 05 05 BC 76",
                H("41 42 43 00 31 00 30 32 31 00 33 2E 38 36 00 00 31 32 33 34 35 36 B8 39"),
            ),
            ("escaped payload, end B9", "C0 03 05 BC 3B", H("41 B0 69 B9 6C")),
            ("read RAM p5 0:5", "C0 05 30 35 BC 59", H("31 32 33 34 B8 7D")),
            ("read RAM p64 long header", "C0 05 30 30 34 30 BC 7A", reply(b"0040")),
            ("read RAM 0..16 with L", "C0 05 30 30 4C 46 BC 4C", reply(range_words.encode())),
            (
                "read EEPROM 256..272 (name)",
                "C0 01 34 31 30 30 4C 46 BC 6B",
                reply(name_words.encode()),
            ),
            ("write RAM p1 0:1", "C0 01 38 31 31 32 33 34 BC 0F", H("31 32 33 34 B8 7D")),
            ("write EEPROM p300 1:12", "C0 41 0C 43 31 32 43 30 30 46 46 BC 21", reply(b"00FF")),
            ("clear bit 10 RAM p3 0:1", "C0 01 38 33 52 41 BC 44", reply(b"FBFF")),
            ("set bit 3 RAM p7 0:5", "C0 05 38 37 53 33 BC 49", reply(b"0008")),
            ("write to a read-only parameter", request([5], b"941234").hex(), reply(b"0102")),
            ("write to a masked parameter", request([5], b"951234").hex(), reply(b"AA34")),
            ("broadcast All", "C0 40 00 05 BC 7E", b""),
            ("broadcast AllUngrouped", "C0 00 05 BC 3E", b""),
            ("nobody at 0:9", request([9], [5]).hex(), b""),
            ("bad checksum", "C0 05 05 BC 38", b""),
            ("old module single read", request([7], b"00").hex(), reply(b"0007")),
            ("old module silent on L", request([7], b"00L1").hex(), b""),
        ]
        for name, req, want in cases:
            with self.subTest(name):
                got = self.port.exchange(H(req), want)
                self.assertEqual(got.hex(" "), want.hex(" "))
        self.assertEqual(
            self.sim.ok(cmd="get_memory", addr="00:01", mem="ram", param=1)["value"], 0x1234
        )
        self.assertEqual(
            self.sim.ok(cmd="get_memory", addr="01:12", mem="eeprom", param=300)["value"], 0x00FF
        )
        self.assertEqual(
            self.sim.ok(cmd="get_memory", addr="00:01", mem="ram", param=3)["value"], 0xFBFF
        )

    def test_wire_log_decodes_requests(self):
        self.sim.ok(cmd="clear_log")
        self.port.exchange(H("C0 05 30 35 BC 59"), bytes(6))
        self.port.exchange(H("C0 41 0C 43 31 32 43 30 30 46 46 BC 21"), bytes(6))
        entries = self.sim.ok(cmd="log")["entries"]
        strip = [{k: v for k, v in e.items() if k not in ("t", "end")} for e in entries]
        self.assertEqual(
            strip,
            [
                {
                    "side": "serial",
                    "dir": "in",
                    "hex": "C0 05 30 35 BC 59",
                    "addr": "00:05",
                    "req": "read",
                    "mem": "ram",
                    "param": 5,
                    "count": 1,
                },
                {
                    "side": "serial",
                    "dir": "out",
                    "hex": "31 32 33 34 B8 7D",
                    "kind": "reply",
                    "addr": "00:05",
                },
                {
                    "side": "serial",
                    "dir": "in",
                    "hex": "C0 41 0C 43 31 32 43 30 30 46 46 BC 21",
                    "addr": "01:12",
                    "req": "write",
                    "mem": "eeprom",
                    "param": 300,
                    "value": 255,
                },
                {
                    "side": "serial",
                    "dir": "out",
                    "hex": "30 30 46 46 B8 5B",
                    "kind": "reply",
                    "addr": "01:12",
                },
            ],
        )
        self.assertLessEqual(entries[0]["t"], entries[1]["t"])
        self.assertLessEqual(entries[1]["t"], entries[1]["end"])
        self.assertLessEqual(entries[1]["end"], entries[2]["t"])
        self.assertEqual(self.sim.ok(cmd="log")["entries"], entries)  # the log is kept

    def test_reply_faults(self):
        read_p5 = H("C0 05 30 35 BC 59")
        read_p6 = H("C0 05 30 36 BC 58")
        write_p1 = request([5], b"811234")
        cases = [
            ({"kind": "bad_checksum"}, read_p5, H("31 32 33 34 B8 7C")),
            ({"kind": "cut_reply", "bytes": 3}, read_p5, H("31 32 33")),
            ({"kind": "extra_bytes", "hex": "55 AA"}, read_p5, H("31 32 33 34 B8 7D 55 AA")),
            ({"kind": "bad_escape"}, read_p5, reply(H("31 32 33 34 B0"))),
            ({"kind": "lower_hex"}, read_p6, reply(b"abcd")),
            ({"kind": "raw_reply", "payload": "123"}, read_p5, reply(b"123")),
            ({"kind": "raw_reply", "hex": "01 02"}, read_p5, H("01 02")),
            ({"kind": "write_value", "value": "0x1111"}, write_p1, reply(b"1111")),
            ({"kind": "silent", "addr": "00:05"}, read_p5, b""),
            ({"kind": "silent_on_range"}, H("C0 05 30 30 4C 46 BC 4C"), b""),
        ]
        for fault, req, want in cases:
            with self.subTest(fault["kind"]):
                self.sim.ok(cmd="set_fault", once=True, **fault)
                got = self.port.exchange(req, want)
                self.assertEqual(got.hex(" "), want.hex(" "))
                # one-shot: the next request is answered normally again
                good = H("31 32 33 34 B8 7D")
                self.assertEqual(self.port.exchange(read_p5, good), good)
        self.assertEqual(
            self.sim.ok(cmd="get_memory", addr="00:05", mem="ram", param=1)["value"],
            2,
            "a write answered by write_value stores nothing",
        )

    def test_echo_and_echo_faults(self):
        read_p5 = H("C0 05 30 35 BC 59")
        answer = H("31 32 33 34 B8 7D")
        self.sim.ok(cmd="set_serial", echo=True)
        cases = [
            ("echo then reply", None, read_p5 + answer),
            ("echo of a request nobody answers", None, b"", H("C0 09 05 BC 35")),
            ("echo of bytes that are no frame", None, b"", H("01 02 03")),
            ("wrong echo", {"kind": "wrong_echo"}, H("C0 05 30 35 BC 58")),
            ("wrong echo at index 1", {"kind": "wrong_echo", "index": 1}, H("C0 04 30 35 BC 59")),
            ("cut echo", {"kind": "cut_echo", "bytes": 4}, H("C0 05 30 35")),
        ]
        for case in cases:
            name, fault, want = case[:3]
            req = case[3] if len(case) > 3 else read_p5
            if not want:
                want = req
            with self.subTest(name):
                if fault:
                    self.sim.ok(cmd="set_fault", once=True, **fault)
                self.assertEqual(self.port.exchange(req, want).hex(" "), want.hex(" "))

    def test_gap_splits_the_reply(self):
        self.sim.ok(cmd="set_fault", kind="gap", after=2, ms=300, once=True)
        termios.tcflush(self.port.fd, termios.TCIOFLUSH)
        os.write(self.port.fd, H("C0 05 30 35 BC 59"))
        self.assertEqual(self.port.read_frame(gap=0.1), H("31 32"))
        self.assertEqual(self.port.read(H("33 34 B8 7D")), H("33 34 B8 7D"))

    def test_wire_time_model(self):
        # 1200 baud: 11/1200 s per byte; request and reply are 6 bytes each.
        self.sim.ok(cmd="set_serial", baud=1200, wire_time=True)
        self.sim.ok(cmd="clear_stats")
        start = time.monotonic()
        got = self.port.exchange(H("C0 05 30 35 BC 59"), H("31 32 33 34 B8 7D"))
        elapsed = time.monotonic() - start
        self.assertEqual(got, H("31 32 33 34 B8 7D"))
        self.assertGreaterEqual(elapsed, 12 * 11 / 1200)
        stats = self.sim.ok(cmd="status")["stats"]["serial"]
        self.assertAlmostEqual(stats["wire_s"], 12 * 11 / 1200)
        self.assertEqual((stats["requests"], stats["replies"]), (1, 1))
        # The reply's entry says when its last byte went out: its six bytes after its start.
        reply = [e for e in self.sim.ok(cmd="log")["entries"] if e.get("kind") == "reply"][-1]
        self.assertGreaterEqual(reply["end"] - reply["t"], 5 * 11 / 1200)

    def test_wait_log_answers_once_the_entries_are_there(self):
        # 300 baud: the reply's six bytes take 0.2 s; the wait answers once its end is logged.
        self.sim.ok(cmd="set_serial", baud=300, wire_time=True)
        self.sim.ok(cmd="clear_log")
        termios.tcflush(self.port.fd, termios.TCIOFLUSH)
        os.write(self.port.fd, H("C0 05 30 35 BC 59"))
        request = self.sim.ok(cmd="wait_log", match={"dir": "in", "req": "read"})["entries"]
        self.assertEqual([e["addr"] for e in request], ["00:05"])
        reply = self.sim.ok(cmd="wait_log", match={"kind": "reply"}, has=["end"])["entries"]
        self.assertEqual(len(reply), 1)
        self.assertGreaterEqual(reply[0]["end"] - reply[0]["t"], 5 * 11 / 300)
        self.assertTrue(self.port.read(H("31 32 33 34 B8 7D")).endswith(H("31 32 33 34 B8 7D")))
        # Entries that never come: a clear refusal once the time is up.
        answer = self.sim.cmd(cmd="wait_log", match={"kind": "reply"}, count=2, timeout_ms=50)
        self.assertFalse(answer["ok"])
        self.assertIn("fewer than 2 entries", answer["error"])

    def test_a_master_that_writes_again_cuts_the_paced_reply(self):
        # 300 baud: a reply byte each 37 ms. Once its first byte is in, the master moves on;
        # the rest of that reply is dropped and the next request gets its whole reply.
        self.sim.ok(cmd="set_serial", baud=300, wire_time=True)
        self.sim.ok(cmd="clear_log")
        termios.tcflush(self.port.fd, termios.TCIOFLUSH)
        os.write(self.port.fd, H("C0 05 30 35 BC 59"))
        select.select([self.port.fd], [], [], 60)
        self.assertEqual(os.read(self.port.fd, 1), H("31"))
        got = self.port.exchange(H("C0 05 30 35 BC 59"), H("31 32 33 34 B8 7D"))
        self.assertEqual(got, H("31 32 33 34 B8 7D"))
        replies = [e for e in self.sim.ok(cmd="log")["entries"] if e.get("kind") == "reply"]
        self.assertEqual([e.get("cut", False) for e in replies], [True, False])

    def test_control_channel(self):
        sim = self.sim
        sim.ok(cmd="add_module", addr="00:09", model="IOA", version="1.2", ram={"5": 9})
        self.assertEqual(
            self.port.exchange(H("C0 09 05 BC 35"), reply(b"IOA V1.2")), reply(b"IOA V1.2")
        )
        sim.ok(cmd="set_module", addr="00:09", silent=True)
        self.assertEqual(self.port.exchange(H("C0 09 05 BC 35"), b""), b"")
        sim.ok(cmd="set_module", addr="00:09", silent=False, ram={"5": "0x0A0B"})
        self.assertEqual(self.port.exchange(request([9], b"05"), reply(b"0A0B")), reply(b"0A0B"))
        sim.ok(cmd="remove_module", addr="00:09")
        self.assertEqual(self.port.exchange(H("C0 09 05 BC 35"), b""), b"")
        for bad in (
            {"cmd": "nope"},
            {"cmd": "set_fault", "kind": "nope"},
            {"cmd": "get_memory", "addr": "00:09", "mem": "ram", "param": 5},
            {"cmd": "add_module", "addr": "64:00"},
        ):
            with self.subTest(bad=bad):
                answer = sim.cmd(**bad)
                self.assertFalse(answer["ok"])
                self.assertIn("error", answer)


GATEWAY_CONFIG = {
    "modules": [{"addr": "00:05", "ram": {"5": "0x1234"}}],
    "central": {"addr": "00:60", "type_text": "CTR V2.12.0", "ram": {"5": 4660}},
    "gateway": {"status": "0101"},
}

R28 = ("CTR V2.12.0", "")  # the "28" reply fields after the sequence number


class GatewayRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Sim(GATEWAY_CONFIG, "--gateway", "--serial")
        host, port = cls.sim.ready["gateway"].rsplit(":", 1)
        cls.addr = (host, int(port))

    @classmethod
    def tearDownClass(cls):
        assert cls.sim.close() == 0

    def setUp(self):
        self.sim.ok(cmd="clear_faults")
        self.socks = []

    def tearDown(self):
        for s in self.socks:
            s.close()

    def connect(self, expect_greeting=True):
        s = socket.create_connection(self.addr, timeout=2)
        self.socks.append(s)
        if expect_greeting:
            self.assertEqual(self.recv_exactly(s, 4), b"VADU")
        return s

    def recv_exactly(self, s, n):
        buf = b""
        s.settimeout(2)
        while len(buf) < n:
            chunk = s.recv(n - len(buf))
            if not chunk:
                break
            buf += chunk
        return buf

    def recv_quiet(self, s, want=None, first_timeout=None):
        n = None if want is None else len(want)
        if first_timeout is None:
            first_timeout = QUIET if n == 0 else 0.5
        return read_until_quiet(s, lambda: s.recv(4096), first_timeout, n)

    def test_worked_exchanges(self):
        s = self.connect()
        cases = [
            ("01 seq 2", "02 30 31 01 32 01 31 01 34 38 30 30 01 96", "02 32 01 31 01 67"),
            (
                "27 read RAM p5 at 0:5",
                "02 32 37 01 33 01 31 01 30 01 30 01 30 01 40 01 "
                "43 30 30 35 33 30 33 35 42 43 35 39 01 3D",
                "02 33 01 40 01 33 31 33 32 33 33 33 34 42 38 37 44 01 03",
            ),
            (
                "27 type enquiry at 0:5",
                "02 32 37 01 33 01 31 01 30 01 30 01 30 01 40 01 "
                "43 30 30 35 30 35 42 43 33 39 01 D5",
                envelope("3", b"\x40", reply(b"DMA V3.86").hex().upper()).hex(),
            ),
            (
                "27 nobody answers",
                envelope("27", "3", "1", "0", "0", "0", b"\x40", "C00905BC35").hex(),
                "02 33 01 41 01 01 79",
            ),
            (
                "28 seq 1",
                "02 32 38 01 31 01 9F",
                "02 31 01 43 54 52 20 56 32 2E 31 32 2E 30 01 01 B6",
            ),
            ("28 seq 120 (checksum 3)", "02 32 38 01 31 32 30 01 03", envelope("120", *R28).hex()),
            ("28 seq 200 (checksum 0)", "02 32 38 01 32 30 30 01 00", envelope("200", *R28).hex()),
            ("28 seq 255", "02 32 38 01 32 35 35 01 0A", envelope("255", *R28).hex()),
            ("32 status", "02 33 32 01 31 01 9A", "02 31 01 30 31 30 31 01 F7"),
            ("35 address", "02 33 35 01 31 01 9D", "02 31 01 36 30 01 30 01 CC"),
            (
                "21 central RAM p5",
                "02 32 31 01 36 01 31 01 30 01 36 30 01 35 01 9D",
                "02 36 01 34 36 36 30 01 46 01 51",
            ),
            (
                "21 not the central unit",
                envelope("21", "7", "1", "0", "5", "5").hex(),
                envelope("7", "0", "T").hex(),
            ),
            (
                "22 central RAM p5 := 1234",
                "02 32 32 01 33 01 31 01 30 01 36 30 01 35 01 31 32 33 34 01 66",
                envelope("3", "F").hex(),
            ),
            (
                "26 at the central unit",
                "02 32 36 01 33 01 31 01 30 01 36 30 01 69",
                envelope("3", "CTR V2.12.0", "F").hex(),
            ),
            (
                "26 at a module",
                envelope("26", "4", "1", "0", "5").hex(),
                envelope("4", "DMA V3.86", "F").hex(),
            ),
            ("26 nobody", envelope("26", "5", "1", "0", "63").hex(), envelope("5", "", "T").hex()),
            (
                "26 at 64:00",
                envelope("26", "6", "1", "64", "0").hex(),
                envelope("6", "", "T").hex(),
            ),
            ("bad checksum: no reply", "02 32 38 01 31 01 9E", ""),
        ]
        for name, req, want in cases:
            with self.subTest(name):
                s.sendall(H(req))
                got = self.recv_quiet(s, H(want))
                self.assertEqual(got.hex(" "), H(want).hex(" "))
        self.assertEqual(
            self.sim.ok(cmd="get_memory", addr="central", mem="ram", param=5)["value"], 1234
        )

    def test_bus_handle_and_log(self):
        self.sim.ok(cmd="set_gateway", bus_handle=7)
        try:
            self.sim.ok(cmd="clear_log")
            s = self.connect()
            s.sendall(H("02 30 31 01 32 01 31 01 34 38 30 30 01 96"))
            self.assertEqual(self.recv_exactly(s, 6), H("02 32 01 37 01 6D"))
        finally:
            self.sim.ok(cmd="set_gateway", bus_handle=1)
        entries = [e for e in self.sim.ok(cmd="log")["entries"] if e["dir"] != "event"]
        self.assertEqual(
            [(e["dir"], e["hex"], e.get("cmd"), e.get("seq")) for e in entries],
            [
                ("out", "56 41 44 55", None, None),
                ("in", "02 30 31 01 32 01 31 01 34 38 30 30 01 96", "01", 2),
                ("out", "02 32 01 37 01 6D", "01", 2),
            ],
        )

    def test_same_modules_on_both_roads(self):
        port = SerialPort(self.sim.ready["serial"])
        try:
            self.assertEqual(port.exchange(request([5], b"810BAD"), bytes(6)), reply(b"0BAD"))
        finally:
            port.close()
        s = self.connect()
        s.sendall(
            envelope("27", "9", "1", "0", "0", "0", b"\x40", request([5], b"01").hex().upper())
        )
        want = envelope("9", b"\x40", reply(b"0BAD").hex().upper())
        self.assertEqual(self.recv_quiet(s, want), want)
        # no reply wanted: the frame still reaches the module, "27" still answers
        s.sendall(
            envelope("27", "10", "1", "0", "0", "0", b"\x41", request([5], b"810ACE").hex().upper())
        )
        want = envelope("10", b"\x40", "")
        self.assertEqual(self.recv_quiet(s, want), want)
        self.assertEqual(
            self.sim.ok(cmd="get_memory", addr="00:05", mem="ram", param=1)["value"], 0x0ACE
        )

    def test_reply_faults(self):
        req28 = H("02 32 38 01 31 01 9F")
        good = envelope("1", *R28)
        req27 = envelope("27", "3", "1", "0", "0", "0", b"\x40", "C0053035BC59")
        cases = [
            ({"kind": "stale"}, req28, envelope("0", *R28) + good),
            ({"kind": "stale", "offset": 3}, req28, envelope("254", *R28) + good),
            ({"kind": "junk", "hex": "FF 00 41"}, req28, H("FF 00 41") + good),
            ({"kind": "missing_field"}, req28, envelope("1", R28[0])),
            ({"kind": "extra_field", "field": "Z"}, req28, envelope("1", *R28, "Z")),
            ({"kind": "fields", "fields": ["", "T"]}, req28, envelope("1", "", "T")),
            ({"kind": "bad_checksum"}, req28, good[:-1] + bytes([good[-1] ^ 0x80])),
            ({"kind": "stx_inside"}, req28, good[:3] + b"\x02" + good[3:]),
            ({"kind": "no_answer", "command": "28"}, req28, b""),
            ({"kind": "flags", "value": 0x42}, req27, envelope("3", b"\x42", "")),
            ({"kind": "lower_hex"}, req27, envelope("3", b"\x40", "31323334b87d")),
        ]
        s = self.connect()
        for fault, req, want in cases:
            with self.subTest(fault["kind"]):
                self.sim.ok(cmd="set_fault", side="gateway", once=True, **fault)
                s.sendall(req)
                got = self.recv_quiet(s, want)
                self.assertEqual(got.hex(" "), want.hex(" "))
                s.sendall(req28)  # one-shot: normal again
                self.assertEqual(self.recv_quiet(s, good), good)

    def test_delay(self):
        s = self.connect()
        self.sim.ok(cmd="set_fault", side="gateway", kind="delay", ms=400, once=True)
        s.sendall(H("02 33 35 01 31 01 9D"))
        self.assertEqual(self.recv_quiet(s, b"", first_timeout=0.1), b"")
        want = H("02 31 01 36 30 01 30 01 CC")
        self.assertEqual(self.recv_quiet(s, want, first_timeout=1.0), want)

    def test_greeting_faults(self):
        cases = [
            ({"mode": "other", "hex": "56 41 44 58"}, H("56 41 44 58"), False),
            ({"mode": "short"}, b"VAD", True),
            ({"mode": "none"}, b"", False),
        ]
        for fault, want, closes in cases:
            with self.subTest(fault["mode"]):
                self.sim.ok(cmd="set_fault", side="gateway", kind="greeting", once=True, **fault)
                s = self.connect(expect_greeting=False)
                self.assertEqual(self.recv_quiet(s, want), want)
                if closes:
                    self.assertEqual(s.recv(1), b"")
        self.connect()  # the next connection is greeted again

    def test_resets_make_the_next_write_fail(self):
        def reset_after_reply(s):
            self.sim.ok(cmd="set_fault", side="gateway", kind="reset", after=1, once=True)
            s.sendall(H("02 33 35 01 31 01 9D"))
            self.assertEqual(self.recv_exactly(s, 9), H("02 31 01 36 30 01 30 01 CC"))

        def drop(s):
            self.assertGreaterEqual(self.sim.ok(cmd="drop_connections")["dropped"], 1)

        for name, how in (("reset fault", reset_after_reply), ("drop_connections", drop)):
            with self.subTest(name):
                s = self.connect()
                how(s)
                time.sleep(0.05)
                with self.assertRaises(OSError):
                    s.sendall(H("02 33 35 01 32 01 9E"))
                    s.sendall(H("02 33 35 01 32 01 9E"))
                # a new connection works
                s2 = self.connect()
                s2.sendall(H("02 33 35 01 31 01 9D"))
                self.assertEqual(self.recv_exactly(s2, 9), H("02 31 01 36 30 01 30 01 CC"))


def addr_bytes(text):
    group, station = (int(x) for x in text.split(":"))
    return [station] if group == 0 else [0x40 | group, station]


def unescape(payload):
    out, i = bytearray(), 0
    while i < len(payload):
        if payload[i] == 0xB0 and i + 1 < len(payload):
            out.append(payload[i + 1] | 0x80)
            i += 2
        else:
            out.append(payload[i])
            i += 1
    return bytes(out)


class OneModelPerUnit(unittest.TestCase):
    """Every unit answers as one model: its type text, its extended enquiry (full or short
    form) and, for the models that keep one, its module name name the same model code, on the
    demo bus of scripts/run and on a bus given only by type texts."""

    NAME_MODELS = {"DMB", "DMC", "DMA", "DMD", "IOJ"}

    def exchange(self, s, seq, addr, body):
        frame = request(addr_bytes(addr), body)
        s.sendall(envelope("27", str(seq), "1", "0", "0", "0", b"\x40", frame.hex().upper()))
        got = read_until_quiet(s, lambda: s.recv(4096))
        fields = got[1:-1].split(b"\x01")
        self.assertEqual(fields[0], str(seq).encode(), got)
        self.assertEqual(fields[1], b"\x40", "nobody answered %s at %s" % (body, addr))
        answer = bytes.fromhex(fields[2].decode())
        return unescape(answer[:-2]).decode("latin-1")

    def answers(self, config):
        sim = Sim(config, "--gateway")
        try:
            host, port = sim.ready["gateway"].rsplit(":", 1)
            s = socket.create_connection((host, int(port)), timeout=2)
            with s:
                self.assertEqual(s.recv(4), b"VADU")
                units = [m["addr"] for m in config["modules"]] + [config["central"]["addr"]]
                out = {}
                for n, addr in enumerate(units):
                    type_text = self.exchange(s, 3 * n + 1, addr, [5])
                    extended = self.exchange(s, 3 * n + 2, addr, [5, 5])
                    words = self.exchange(s, 3 * n + 3, addr, b"4100LF")
                    name = bytes.fromhex(words).split(b"\x00")[0].decode("latin-1")
                    out[addr] = (type_text, extended, name)
                return out
        finally:
            self.assertEqual(sim.close(), 0)

    def check_one_model(self, answers):
        for addr, (type_text, extended, name) in answers.items():
            with self.subTest(addr):
                model = type_text[:3]
                # The full form starts with the model code and a NUL, the short form is a type text.
                self.assertEqual(extended.split("\x00")[0][:3], model, extended)
                if "\x00" in extended:
                    self.assertEqual(len(extended.split("\x00")[0]), 3, extended)
                if addr == "00:60":
                    continue  # the central unit's EEPROM holds its project, no module name
                if model in self.NAME_MODELS:
                    self.assertEqual(name.split("_")[0], model, name)
                else:
                    self.assertEqual(name, "", "a %s keeps no module name" % model)

    def test_demo_bus(self):
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from vadusim.demo import demo_config

        fixtures = os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e", "fixtures"
        )
        answers = self.answers(demo_config(fixtures))
        self.check_one_model(answers)
        self.assertEqual(
            {a: t[0][:3] for a, t in answers.items()},
            {"00:05": "DMA", "00:07": "IOD", "00:60": "CTR"},
        )

    def test_type_texts_give_the_model(self):
        answers = self.answers(
            {
                "modules": [
                    {"addr": "00:07", "type_text": "IOD V1.02"},
                    {"addr": "00:08", "type_text": "DMD V2.1:0AF", "extended": "short"},
                    {"addr": "61:02", "type_text": "IOJ V1.0"},
                ],
                "central": {"addr": "00:60", "type_text": "CTR V2.13.1"},
            }
        )
        self.check_one_model(answers)
        self.assertEqual(answers["00:08"][1], "DMD V2.1:0AF")
        self.assertEqual(answers["00:07"][1].split("\x00")[3], "1.02")

    def test_a_type_text_of_another_model_is_refused(self):
        proc = subprocess.run(
            [
                sys.executable,
                "-B",
                SIM,
                "--gateway",
                "--config-json",
                json.dumps(
                    {"modules": [{"addr": "00:07", "model": "DMA", "type_text": "IOD V1.02"}]}
                ),
            ],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=10,
        )
        self.assertEqual(proc.returncode, 2)
        self.assertIn("names model IOD, not DMA", proc.stderr)
        self.assertEqual(proc.stdout, "")


if __name__ == "__main__":
    unittest.main()
