"""The simulated bus: modules, the central unit, faults, and how a request frame is answered.

Both roads (the pseudo-terminal and the gateway's general message "27") hand their
frames to Bus.exchange(), so the same modules answer on both.
"""

import re
import threading

from . import codec

MODEL_CODES = [
    "DMB",
    "DMC",
    "DMA",
    "DMD",
    "IOA",
    "IOB",
    "GTV",
    "GTW",
    "CTR",
    "IOC",
    "NPA",
    "IOD",
    "IOE",
    "IOL",
    "PNA",
    "OUA",
    "OUB",
    "OUC",
    "IOH",
    "IOJ",
    "IOK",
    "NPB",
]
# Models that keep their module name in EEPROM 256..271.
NAME_MODELS = {"DMB", "DMC", "DMA", "DMD", "IOJ"}
NAME_PARAM = 256
NAME_WORDS = 16

# A type text in its usual form: model code, " V", version, optionally ":" and a suffix.
TYPE_TEXT = re.compile(r"^([A-Z0-9]{3}) V([^:\s]+)(?::(\S+))?$")

MEMS = ("ram", "eeprom")
MAX_PARAM = 0x3FFF


def parse_mem_key(key):
    """ "ram:5" / "eeprom:300" into ("ram", 5)."""
    mem, _, param = str(key).partition(":")
    if mem not in MEMS or not param:
        raise ValueError("bad memory key %r (want ram:N or eeprom:N)" % (key,))
    return mem, codec.to_int(param)


def _one_model(cfg):
    """Gives a unit one model for all its answers: a type text in the usual form without a
    "model" sets the model, version and suffix that the extended enquiry and the module name
    follow; a type text that names another model than "model" is refused."""
    text = cfg.get("type_text", cfg.get("type"))
    if text is None:
        return
    m = TYPE_TEXT.match(str(text))
    if not m:
        return  # a text of no usual form (a test of odd replies) leaves the model as it is
    model, version, suffix = m.groups()
    if "model" in cfg and cfg["model"] != model:
        raise ValueError("type text %r names model %s, not %s" % (text, model, cfg["model"]))
    cfg.setdefault("model", model)
    cfg.setdefault("version", version)
    cfg.setdefault("suffix", suffix)


class Unit:
    """One bus unit: a module, or the central unit (which adds a few fields)."""

    FIELDS = (
        "model",
        "version",
        "suffix",
        "type_text",
        "extended",
        "extended_text",
        "ext_short_text",
        "variant",
        "option",
        "plc_version",
        "serial_number",
        "silent",
        "silent_on_range",
        "end_byte",
        "readonly",
        "write_mask",
    )

    def __init__(self, addr, central=False):
        self.addr = addr
        self.central = central
        self.model = "CTR" if central else "DMA"
        self.version = "2.12.0" if central else "3.86"
        self.suffix = None
        self.type_text = None  # None: built from model, version and suffix
        self.extended = "full"  # "full", "short" or "silent"
        self.extended_text = None  # raw payload text of the extended reply, overrides the rest
        self.ext_short_text = None
        self.variant = 1
        self.option = 21
        self.plc_version = None
        self.serial_number = 100000 + addr[0] * 100 + addr[1]
        self.silent = False
        self.silent_on_range = False  # an "old" module: no answer to "L" range reads
        self.end_byte = None  # None: the bus default
        self.readonly = set()  # {(mem, param)}
        self.write_mask = {}  # {(mem, param): mask}; only masked bits change
        self.mem = {"ram": {}, "eeprom": {}}
        self.second_text = ""  # central unit: second text of "28"

    # -- configuration

    def configure(self, cfg, creating=False):
        cfg = dict(cfg)
        cfg.pop("addr", None)
        cfg.pop("cmd", None)
        _one_model(cfg)
        if (
            creating
            and "name" not in cfg
            and cfg.get("model", self.model) in NAME_MODELS
            and not self.central
        ):
            version = cfg.get("version", self.version)
            cfg["name"] = "%s_001 V%s" % (cfg.get("model", self.model), version)
        for key in list(cfg):
            if key in ("ram", "eeprom"):
                for p, v in cfg.pop(key).items():
                    self.set_word(key, codec.to_int(p), codec.to_int(v))
            elif key == "name":
                name = cfg.pop(key)
                words = codec.string_to_words(name or "", NAME_WORDS)
                for i, w in enumerate(words):
                    self.set_word("eeprom", NAME_PARAM + i, w)
            elif key == "texts":
                for where, text in cfg.pop(key).items():
                    mem, start = parse_mem_key(where)
                    n = len(codec.encode_text(text)) // 2 + 1
                    for i, w in enumerate(codec.string_to_words(text, n)):
                        self.set_word(mem, start + i, w)
            elif key == "readonly":
                self.readonly = {parse_mem_key(k) for k in cfg.pop(key)}
            elif key == "write_mask":
                self.write_mask = {
                    parse_mem_key(k): codec.to_int(v) for k, v in cfg.pop(key).items()
                }
            elif key == "end_byte":
                v = cfg.pop(key)
                self.end_byte = None if v is None else _end_byte(v)
            elif key == "extended":
                v = cfg.pop(key)
                if v not in ("full", "short", "silent"):
                    raise ValueError("extended must be full, short or silent")
                self.extended = v
            elif key in self.FIELDS or (self.central and key == "second_text"):
                setattr(self, key, cfg.pop(key))
            elif key == "type":
                self.type_text = cfg.pop(key)
            else:
                raise ValueError("unknown unit field %r" % key)

    def describe(self):
        d = {"addr": codec.fmt_addr(self.addr), "type_text": self.current_type_text()}
        for f in self.FIELDS:
            v = getattr(self, f)
            if f == "readonly":
                v = sorted("%s:%d" % k for k in v)
            elif f == "write_mask":
                v = {"%s:%d" % k: m for k, m in v.items()}
            elif f == "type_text":
                continue
            d[f] = v
        if self.central:
            d["second_text"] = self.second_text
        d["ram"] = {str(k): v for k, v in sorted(self.mem["ram"].items())}
        d["eeprom"] = {str(k): v for k, v in sorted(self.mem["eeprom"].items())}
        return d

    # -- identity

    def current_type_text(self):
        if self.type_text is not None:
            return self.type_text
        text = "%s V%s" % (self.model, self.version)
        if self.suffix:
            text += ":" + self.suffix
        return text

    def extended_payload(self):
        if self.extended_text is not None:
            return codec.encode_text(self.extended_text)
        if self.extended == "short":
            text = self.ext_short_text or "%s V%s:%s" % (
                self.model,
                self.version,
                self.suffix or "000",
            )
            return codec.encode_text(text)
        option = "" if self.option is None else "%03d" % codec.to_int(self.option)
        fields = [
            self.model,
            str(self.variant),
            option,
            str(self.version),
            self.plc_version or "",
            str(self.serial_number),
        ]
        return b"\x00".join(codec.encode_text(p) for p in fields)

    # -- memory

    def word(self, mem, param):
        return self.mem[mem].get(param, 0)

    def set_word(self, mem, param, value):
        if not 0 <= param <= MAX_PARAM:
            raise ValueError("parameter out of range: %d" % param)
        self.mem[mem][param] = value & 0xFFFF

    def write(self, mem, param, value):
        """A write from the bus: read-only and masked parameters keep (some of) their bits.

        Returns the value now held."""
        key = (mem, param)
        if key in self.readonly:
            return self.word(mem, param)
        if key in self.write_mask:
            mask = self.write_mask[key]
            value = (self.word(mem, param) & ~mask) | (value & mask)
        self.set_word(mem, param, value)
        return self.word(mem, param)


def _end_byte(v):
    b = codec.to_int(v) if not isinstance(v, str) or v.lower().startswith("0x") else int(v, 16)
    if not 0xB8 <= b <= 0xBF:
        raise ValueError("end byte must be B8..BF")
    return b


# ---------------------------------------------------------------- faults

BUS_FAULTS = {
    "silent",
    "silent_on_range",
    "bad_checksum",
    "cut_reply",
    "wrong_echo",
    "cut_echo",
    "extra_bytes",
    "bad_escape",
    "lower_hex",
    "write_value",
    "raw_reply",
    "gap",
    "delay",
}
GATEWAY_FAULTS = {
    "greeting",
    "junk",
    "stale",
    "missing_field",
    "extra_field",
    "delay",
    "bad_checksum",
    "stx_inside",
    "reset",
    "no_answer",
    "flags",
    "fields",
    "lower_hex",
}
REQ_KINDS = {"type", "ext", "read", "range", "write", "set_bit", "clear_bit", "invalid"}


class Fault:
    _next_id = 1

    def __init__(self, desc):
        desc = dict(desc)
        desc.pop("cmd", None)
        self.side = desc.pop("side", "bus")
        if self.side == "serial":
            self.side = "bus"
        self.kind = desc.pop("kind", None)
        known = (
            BUS_FAULTS if self.side == "bus" else GATEWAY_FAULTS if self.side == "gateway" else None
        )
        if known is None:
            raise ValueError("fault side must be bus/serial or gateway")
        if self.kind not in known:
            raise ValueError(
                "unknown %s fault kind %r (known: %s)"
                % (self.side, self.kind, ", ".join(sorted(known)))
            )
        once = desc.pop("once", False)
        count = desc.pop("count", None)
        self.count = 1 if once else (None if count is None else codec.to_int(count))
        addr = desc.pop("addr", None)
        self.addr = None if addr is None else codec.parse_addr(addr)
        self.road = desc.pop("road", None)
        if self.road not in (None, "serial", "gateway"):
            raise ValueError("road must be serial or gateway")
        match = desc.pop("match", None)
        self.match = None if match is None else set([match] if isinstance(match, str) else match)
        if self.match and not self.match <= REQ_KINDS:
            raise ValueError("match must be among %s" % ", ".join(sorted(REQ_KINDS)))
        command = desc.pop("command", None)
        self.command = (
            None if command is None else set([command] if isinstance(command, str) else command)
        )
        self.params = desc
        self.id = Fault._next_id
        Fault._next_id += 1
        self.progress = 0  # for "reset": replies counted since armed

    def describe(self):
        d = {"id": self.id, "side": self.side, "kind": self.kind, "count": self.count}
        if self.addr is not None:
            d["addr"] = codec.fmt_addr(self.addr)
        if self.road:
            d["road"] = self.road
        if self.match:
            d["match"] = sorted(self.match)
        if self.command:
            d["command"] = sorted(self.command)
        d.update(self.params)
        return d


# ---------------------------------------------------------------- requests


def parse_request(frame):
    """Decode a request frame into a dict for the log and for answering.

    Keys: addr (tuple or None), req, mem, param, count, value, bit, error."""
    info = {}
    f = bytes(frame)
    if len(f) < 4 or f[0] != 0xC0:
        info["req"] = "invalid"
        info["error"] = "no start byte" if f[:1] != b"\xC0" else "too short"
        return info
    if not codec.is_end_byte(f[-2]):
        info["req"] = "invalid"
        info["error"] = "no end byte"
        return info
    if f[-1] != codec.frame_checksum(f[1:-1]):
        info["req"] = "invalid"
        info["error"] = "checksum"
        return info
    inner = f[1:-2]
    b0 = inner[0]
    if b0 < 0x40:
        addr, body = (0, b0), inner[1:]
    elif b0 < 0x80 and len(inner) >= 2:
        addr, body = (b0 - 0x40, inner[1]), inner[2:]
    else:
        info["req"] = "invalid"
        info["error"] = "address"
        return info
    info["addr"] = addr
    if body == b"\x05":
        info["req"] = "type"
        return info
    if body == b"\x05\x05":
        info["req"] = "ext"
        return info
    try:
        text = body.decode("ascii")
    except UnicodeDecodeError:
        text = ""
    parsed = _parse_body(text) if text else None
    if parsed is None:
        info["req"] = "invalid"
        info["error"] = "body"
        return info
    info.update(parsed)
    return info


def _hexval(text):
    if not text or not all(c in "0123456789abcdefABCDEF" for c in text):
        raise ValueError
    return int(text, 16)


def _parse_body(text):
    try:
        n = len(text)
        if n == 2:
            header, rest, short = text, "", True
        elif n == 4 and text[2] in "LSR":
            header, rest, short = text[:2], text[2:], True
        elif n == 4:
            header, rest, short = text, "", False
        elif n == 6 and text[4] in "LSR":
            header, rest, short = text[:4], text[4:], False
        elif n == 6:
            header, rest, short = text[:2], text[2:], True
        elif n == 8:
            header, rest, short = text[:4], text[4:], False
        else:
            return None
        h = _hexval(header)
        if short:
            write, mem, param = bool(h & 0x80), (h >> 6) & 1, h & 0x3F
        else:
            write, mem, param = bool(h & 0x8000), (h >> 14) & 1, h & 0x3FFF
        out = {"mem": MEMS[mem], "param": param}
        if not rest:
            if write:
                return None
            out.update(req="read", count=1)
        elif rest[0] == "L":
            if write or len(rest) != 2:
                return None
            out.update(req="range", count=_hexval(rest[1]) + 1)
        elif rest[0] in "SR":
            if not write or len(rest) != 2:
                return None
            out.update(req="set_bit" if rest[0] == "S" else "clear_bit", bit=_hexval(rest[1]))
        else:
            if not write or len(rest) != 4:
                return None
            out.update(req="write", value=_hexval(rest))
        return out
    except ValueError:
        return None


def log_fields(info):
    """The decoded request as wire-log fields."""
    out = {}
    for k in ("req", "mem", "param", "count", "value", "bit", "error"):
        if k in info:
            out[k] = info[k]
    if info.get("addr") is not None:
        out["addr"] = codec.fmt_addr(info["addr"])
    return out


class Outcome:
    """What the bus does with one request frame."""

    def __init__(self, info):
        self.info = info
        self.unit = None
        self.reply = None  # reply bytes, None when nobody answers
        self.echo_fault = None  # ("wrong", index) or ("cut", nbytes)
        self.delay_ms = 0
        self.gap = None  # (after_bytes, ms)
        self.faults = []  # kinds applied, for the log


# ---------------------------------------------------------------- the bus


class Bus:
    def __init__(self):
        self.lock = threading.RLock()
        self.modules = {}
        self.central = Unit((0, 60), central=True)
        self.default_end_byte = 0xB8
        self.faults = []

    # -- set-up

    def add_module(self, cfg):
        with self.lock:
            addr = codec.parse_addr(cfg["addr"])
            if codec.is_broadcast(addr):
                raise ValueError("a module cannot sit at a broadcast address")
            if addr in self.modules:
                raise ValueError("module %s exists" % codec.fmt_addr(addr))
            unit = Unit(addr)
            unit.configure(cfg, creating=True)
            self.modules[addr] = unit
            return unit

    def set_module(self, cfg):
        with self.lock:
            unit = self.find_unit(cfg.get("addr"))
            unit.configure(cfg)
            return unit

    def remove_module(self, addr):
        with self.lock:
            a = codec.parse_addr(addr)
            if a not in self.modules:
                raise ValueError("no module at %s" % addr)
            del self.modules[a]

    def set_central(self, cfg):
        with self.lock:
            cfg = dict(cfg)
            if "addr" in cfg:
                self.central.addr = codec.parse_addr(cfg.pop("addr"))
            self.central.configure(cfg)

    def find_unit(self, addr):
        if addr == "central":
            return self.central
        a = codec.parse_addr(addr)
        if a in self.modules:
            return self.modules[a]
        raise ValueError("no module at %s" % addr)

    def add_fault(self, desc):
        with self.lock:
            fault = Fault(desc)
            self.faults.append(fault)
            return fault

    def clear_faults(self, fault_id=None, side=None):
        with self.lock:
            before = len(self.faults)
            self.faults = [
                f
                for f in self.faults
                if not (
                    (fault_id is None or f.id == fault_id)
                    and (side is None or f.side == side or (side == "serial" and f.side == "bus"))
                )
            ]
            return before - len(self.faults)

    # -- fault lookup (call with the lock held)

    def take_fault(self, side, kind, road=None, addr=None, req=None, command=None, peek=False):
        for f in self.faults:
            if f.side != side or f.kind != kind:
                continue
            if f.addr is not None and f.addr != addr:
                continue
            if f.road is not None and road is not None and f.road != road:
                continue
            if f.match is not None and req not in f.match:
                continue
            if f.command is not None and command not in f.command:
                continue
            if not peek:
                self.consume(f)
            return f
        return None

    def consume(self, f):
        if f.count is not None:
            f.count -= 1
            if f.count <= 0 and f in self.faults:
                self.faults.remove(f)

    # -- answering

    def unit_at(self, addr, road):
        if road == "gateway" and addr == self.central.addr:
            return self.central
        return self.modules.get(addr)

    def exchange(self, frame, road):
        """Answer one request frame as the addressed unit would."""
        with self.lock:
            info = parse_request(frame)
            out = Outcome(info)
            addr = info.get("addr")
            req = info.get("req")

            if road == "serial":
                for kind in ("wrong_echo", "cut_echo"):
                    f = self.take_fault("bus", kind, road, addr, req)
                    if f:
                        if kind == "wrong_echo":
                            out.echo_fault = ("wrong", f.params.get("index"))
                        else:
                            out.echo_fault = ("cut", f.params.get("bytes"))
                        out.faults.append(kind)
                        return out

            if addr is None or req == "invalid" or codec.is_broadcast(addr):
                return out
            unit = self.unit_at(addr, road)
            if unit is None:
                return out
            out.unit = unit

            if (
                unit.silent
                or (req == "range" and unit.silent_on_range)
                or (req == "ext" and unit.extended == "silent")
            ):
                return out
            for kind in ("silent", "silent_on_range"):
                if kind == "silent_on_range" and req != "range":
                    continue
                if self.take_fault("bus", kind, road, addr, req):
                    out.faults.append(kind)
                    return out

            lower = self.take_fault("bus", "lower_hex", road, addr, req) is not None
            if lower:
                out.faults.append("lower_hex")
            payload = self._execute(unit, info, road, out, lower)

            raw = self.take_fault("bus", "raw_reply", road, addr, req)
            if raw:
                out.faults.append("raw_reply")
                if "hex" in raw.params:
                    out.reply = codec.parse_hex_loose(raw.params["hex"])
                    payload = None
                else:
                    payload = codec.encode_text(raw.params.get("payload", ""))
            if payload is not None:
                end = unit.end_byte if unit.end_byte is not None else self.default_end_byte
                body = codec.escape_payload(payload)
                if self.take_fault("bus", "bad_escape", road, addr, req):
                    out.faults.append("bad_escape")
                    body += b"\xB0"
                body += bytes([end])
                cs = codec.frame_checksum(body)
                if self.take_fault("bus", "bad_checksum", road, addr, req):
                    out.faults.append("bad_checksum")
                    cs ^= 0x01
                out.reply = body + bytes([cs])

            f = self.take_fault("bus", "cut_reply", road, addr, req)
            if f:
                out.faults.append("cut_reply")
                k = f.params.get("bytes")
                out.reply = out.reply[: (len(out.reply) - 1) if k is None else codec.to_int(k)]
            f = self.take_fault("bus", "extra_bytes", road, addr, req)
            if f:
                out.faults.append("extra_bytes")
                out.reply += codec.parse_hex_loose(f.params.get("hex", "55 55"))
            f = self.take_fault("bus", "delay", road, addr, req)
            if f:
                out.faults.append("delay")
                out.delay_ms = codec.to_int(f.params.get("ms", 100))
            if road == "serial":
                f = self.take_fault("bus", "gap", road, addr, req)
                if f:
                    out.faults.append("gap")
                    out.gap = (
                        codec.to_int(f.params.get("after", 2)),
                        codec.to_int(f.params.get("ms", 100)),
                    )
            return out

    def _execute(self, unit, info, road, out, lower):
        req = info["req"]
        if req == "type":
            return codec.encode_text(unit.current_type_text())
        if req == "ext":
            return unit.extended_payload()
        mem, param = info["mem"], info["param"]
        if req in ("read", "range"):
            count = info["count"]
            words = [unit.word(mem, (param + i) & MAX_PARAM) for i in range(count)]
            return _hex_words(words, lower)
        if req == "write":
            f = self.take_fault("bus", "write_value", road, unit.addr, req)
            if f:
                out.faults.append("write_value")
                return _hex_words([codec.to_int(f.params.get("value", 0))], lower)
            return _hex_words([unit.write(mem, param, info["value"])], lower)
        # set_bit / clear_bit: the module changes the bit itself
        old = unit.word(mem, param)
        bit = 1 << info["bit"]
        new = (old | bit) if req == "set_bit" else (old & ~bit)
        f = self.take_fault("bus", "write_value", road, unit.addr, req)
        if f:
            out.faults.append("write_value")
            return _hex_words([codec.to_int(f.params.get("value", 0))], lower)
        return _hex_words([unit.write(mem, param, new)], lower)


def _hex_words(words, lower):
    text = "".join("%04X" % (w & 0xFFFF) for w in words)
    return (text.lower() if lower else text).encode("ascii")
