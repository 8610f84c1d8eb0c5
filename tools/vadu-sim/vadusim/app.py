"""Command line, configuration and the control channel on stdin/stdout."""

import argparse
import json
import sys
import threading

from . import bus as busmod
from . import codec
from .gateway import Gateway
from .serial_side import SerialSide
from .wirelog import WireLog


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.serial_requests = 0
        self.serial_replies = 0
        self.serial_bytes_in = 0
        self.serial_bytes_out = 0
        self.serial_wire_s = 0.0
        self.gateway_requests = 0
        self.gateway_replies = 0

    def serial_request(self, msg, byte_s):
        with self.lock:
            self.serial_requests += 1
            self.serial_bytes_in += len(msg)
            self.serial_wire_s += len(msg) * byte_s

    def serial_reply(self, reply, byte_s):
        with self.lock:
            self.serial_replies += 1
            self.serial_bytes_out += len(reply)
            self.serial_wire_s += len(reply) * byte_s

    def gateway_request(self):
        with self.lock:
            self.gateway_requests += 1

    def gateway_reply(self):
        with self.lock:
            self.gateway_replies += 1

    def describe(self):
        with self.lock:
            return {
                "serial": {
                    "requests": self.serial_requests,
                    "replies": self.serial_replies,
                    "bytes_in": self.serial_bytes_in,
                    "bytes_out": self.serial_bytes_out,
                    "wire_s": self.serial_wire_s,
                },
                "gateway": {"requests": self.gateway_requests, "replies": self.gateway_replies},
            }


class Simulator:
    def __init__(self, config, args):
        self.bus = busmod.Bus()
        self.log = WireLog(args.wire_log, limit=args.log_limit)
        self.stats = Stats()
        self.serial = None
        self.gateway = None

        serial_cfg = dict(config.get("serial", {}))
        for key, value in (
            ("echo", args.echo),
            ("reply_delay_ms", args.reply_delay),
            ("baud", args.baud),
            ("wire_time", args.wire_time or None),
            ("end_byte", args.end_byte),
        ):
            if value is not None:
                serial_cfg[key] = value
        if "end_byte" in serial_cfg:
            self.bus.default_end_byte = busmod._end_byte(serial_cfg.pop("end_byte"))
        self.serial_cfg = serial_cfg

        if "central" in config:
            self.bus.set_central(config["central"])
        for m in config.get("modules", []):
            self.bus.add_module(m)
        for f in config.get("faults", []):
            self.bus.add_fault(f)
        unknown = set(config) - {"modules", "central", "serial", "gateway", "faults"}
        if unknown:
            raise ValueError("unknown config keys: %s" % ", ".join(sorted(unknown)))

        if args.serial:
            self.serial = SerialSide(self.bus, self.log, self.stats)
            self.serial.configure(serial_cfg)
        if args.gateway:
            self.gateway = Gateway(self.bus, self.log, self.stats)
            self.gateway.configure(config.get("gateway", {}))

    def start(self):
        if self.serial:
            self.serial.start()
        if self.gateway:
            self.gateway.start()
        ready = {}
        if self.serial:
            ready["serial"] = self.serial.path
        if self.gateway:
            ready["gateway"] = "%s:%d" % (self.gateway.host, self.gateway.port)
        return ready

    def stop(self):
        if self.serial:
            self.serial.stop()
        if self.gateway:
            self.gateway.stop()
        self.log.close()

    # -- control channel

    def command(self, cmd):
        name = cmd.get("cmd")
        handler = getattr(self, "cmd_" + str(name), None)
        if handler is None:
            raise ValueError("unknown command %r" % (name,))
        result = handler(cmd) or {}
        result["ok"] = True
        return result

    def cmd_ping(self, cmd):
        return {}

    def cmd_log(self, cmd):
        entries, dropped = self.log.snapshot()
        out = {"entries": entries}
        if dropped:
            out["dropped"] = dropped
        return out

    def cmd_wait_log(self, cmd):
        match, has = cmd.get("match", {}), cmd.get("has", [])
        count, timeout_ms = int(cmd.get("count", 1)), float(cmd.get("timeout_ms", 10000))
        entries = self.log.wait_for(match, has, count, timeout_ms / 1000)
        if entries is None:
            raise ValueError("wait_log: fewer than %d entries within %g ms" % (count, timeout_ms))
        return {"entries": entries}

    def cmd_clear_log(self, cmd):
        self.log.clear()

    def cmd_add_module(self, cmd):
        return {"module": self.bus.add_module(_without_cmd(cmd)).describe()}

    def cmd_set_module(self, cmd):
        if "addr" not in cmd:
            raise ValueError("set_module needs addr")
        return {"module": self.bus.set_module(_without_cmd(cmd)).describe()}

    def cmd_remove_module(self, cmd):
        self.bus.remove_module(cmd["addr"])

    def cmd_modules(self, cmd):
        with self.bus.lock:
            return {
                "modules": [m.describe() for _, m in sorted(self.bus.modules.items())],
                "central": self.bus.central.describe(),
            }

    def cmd_set_central(self, cmd):
        self.bus.set_central(_without_cmd(cmd))
        with self.bus.lock:
            return {"central": self.bus.central.describe()}

    def _mem_args(self, cmd):
        mem = cmd.get("mem", "ram")
        if mem not in busmod.MEMS:
            raise ValueError("mem must be ram or eeprom")
        return self.bus.find_unit(cmd["addr"]), mem, codec.to_int(cmd["param"])

    def cmd_get_memory(self, cmd):
        with self.bus.lock:
            unit, mem, param = self._mem_args(cmd)
            if "count" in cmd:
                n = codec.to_int(cmd["count"])
                return {"values": [unit.word(mem, param + i) for i in range(n)]}
            return {"value": unit.word(mem, param)}

    def cmd_set_memory(self, cmd):
        with self.bus.lock:
            unit, mem, param = self._mem_args(cmd)
            values = cmd["values"] if "values" in cmd else [cmd["value"]]
            for i, v in enumerate(values):
                unit.set_word(mem, param + i, codec.to_int(v))

    def cmd_set_fault(self, cmd):
        desc = _without_cmd(cmd)
        if "fault" in desc:
            desc = desc["fault"]
        return {"id": self.bus.add_fault(desc).id}

    def cmd_clear_faults(self, cmd):
        side = cmd.get("side")
        return {"removed": self.bus.clear_faults(cmd.get("id"), side)}

    def cmd_faults(self, cmd):
        with self.bus.lock:
            return {"faults": [f.describe() for f in self.bus.faults]}

    def cmd_set_serial(self, cmd):
        if not self.serial:
            raise ValueError("the serial side is not running")
        self.serial.configure(_without_cmd(cmd))
        return {"serial": self.serial.describe()}

    def cmd_set_gateway(self, cmd):
        if not self.gateway:
            raise ValueError("the gateway is not running")
        self.gateway.configure(_without_cmd(cmd))
        return {"gateway": self.gateway.describe()}

    def cmd_drop_connections(self, cmd):
        if not self.gateway:
            raise ValueError("the gateway is not running")
        mode = cmd.get("mode", "reset")
        if mode not in ("reset", "close"):
            raise ValueError("mode must be reset or close")
        return {"dropped": self.gateway.drop_connections(reset=(mode == "reset"))}

    def cmd_status(self, cmd):
        out = {"stats": self.stats.describe()}
        if self.serial:
            out["serial"] = self.serial.describe()
        if self.gateway:
            out["gateway"] = self.gateway.describe()
        return out

    def cmd_clear_stats(self, cmd):
        self.stats.reset()

    def cmd_quit(self, cmd):
        return {"quit": True}


def _without_cmd(cmd):
    return {k: v for k, v in cmd.items() if k != "cmd"}


def parse_args(argv):
    p = argparse.ArgumentParser(prog="vadu-sim", description="VADU bus simulator")
    src = p.add_mutually_exclusive_group()
    src.add_argument("--config", help="JSON file with modules, central unit and faults")
    src.add_argument("--config-json", help="the same JSON as text")
    p.add_argument("--serial", action="store_true", help="serve the bus on a pty pair")
    p.add_argument("--gateway", action="store_true", help="serve a VADUnet gateway on 127.0.0.1")
    p.add_argument("--baud", type=int, default=None, help="baud rate of the wire-time model")
    p.add_argument("--wire-time", action="store_true", help="pace serial bytes at 11 bits/baud")
    echo = p.add_mutually_exclusive_group()
    echo.add_argument(
        "--echo",
        dest="echo",
        action="store_true",
        default=None,
        help="the serial interface echoes every request",
    )
    echo.add_argument("--no-echo", dest="echo", action="store_false")
    p.add_argument(
        "--reply-delay", type=int, default=None, metavar="MS", help="serial reply delay in ms"
    )
    p.add_argument("--end-byte", default=None, help="end byte of replies, B8..BF")
    p.add_argument(
        "--wire-log",
        default=None,
        metavar="FILE",
        help="also append the wire log to FILE as JSON lines",
    )
    p.add_argument(
        "--log-limit",
        type=int,
        default=200000,
        help="entries kept in memory (oldest dropped past it)",
    )
    args = p.parse_args(argv)
    if not args.serial and not args.gateway:
        args.serial = True
    return args


def _emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main(argv):
    args = parse_args(argv)
    try:
        if args.config:
            with open(args.config, encoding="utf-8") as fh:
                config = json.load(fh)
        elif args.config_json:
            config = json.loads(args.config_json)
        else:
            config = {}
        if config is None:
            config = {}
        if not isinstance(config, dict):
            raise ValueError("the configuration is a JSON object")
        sim = Simulator(config, args)
    except (ValueError, KeyError, TypeError, OSError) as e:
        sys.stderr.write("vadu-sim: bad configuration: %s\n" % (e,))
        return 2

    _emit(sim.start())
    try:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                cmd = json.loads(line)
                if not isinstance(cmd, dict):
                    raise ValueError("a command is a JSON object")
                answer = sim.command(cmd)
            except (ValueError, KeyError, TypeError) as e:
                answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
            _emit(answer)
            if answer.get("quit"):
                break
    except KeyboardInterrupt:
        pass
    finally:
        sim.stop()
    return 0
