#!/usr/bin/env python3
"""The API document against the server's real answers, through a validating proxy.

Usage: proxy_check.py <openapi.yaml> <routes.def> <vadu-api-host> <vadu-sim> <npm dir>

Starts the bus simulator, the API host and the proxy (the npm package pinned in package.json,
installed in <npm dir>) in front of the host, all on 127.0.0.1, and sends the requests of CASES
through the proxy: every operation of the document, and its error answers. The proxy checks
each request and each answer against the document and reports what differs in the answer's
"sl-violations" header. Every answer must agree with the document; a request must agree with
it too, except the requests that a case marks as refused by the document itself (a path value
outside its pattern, no token, a body of the wrong kind), where the proxy must say so. Each
route of the table has at least one case that the server answers with success.
"""

import json
import os
import queue
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.client import HTTPConnection

import apidoc
import routes

# A hang, not a wait: each step waits for the state it names and gives up only after this.
HANG_SECONDS = 180

# The telemetry and update checks of the npm tools stay off.
QUIET_ENV = {
    "NO_UPDATE_NOTIFIER": "1",
    "NPM_CONFIG_UPDATE_NOTIFIER": "false",
    "SCARF_ANALYTICS": "false",
    "DO_NOT_TRACK": "1",
}

SIM_CONFIG = {
    "modules": [
        {"addr": "00:05", "ram": {"5": 4660, "6": 7}, "texts": {"ram:16": "Hello"}},
        {"addr": "00:08"},
    ],
    "faults": [{"kind": "bad_checksum", "addr": "00:08"}],
}

N = "/net/{netCentralUnit}"
S = "/serial/{serialPort}"
CU = N + "/central"
NU = N + "/units/{vaduAddr}"
SU = S + "/units/{vaduAddr}"
JSON = "application/json"
FORM = "application/x-www-form-urlencoded"


@dataclass
class Case:
    method: str
    template: str  # the document's path
    status: int  # what the server answers
    values: dict = field(default_factory=dict)  # path values beyond the connection's
    body: object = None  # JSON value, or bytes sent as they are
    content_type: str = JSON
    # The proxy's own client asks for */* when a request names nothing, which would turn a cfg
    # upload into events: every case names what it accepts.
    headers: dict = field(default_factory=lambda: {"Accept": JSON})
    token: bool = True
    refused: bool = False  # the request itself is one the document refuses

    def __str__(self):
        return f"{self.method.upper()} {self.template} {self.values} -> {self.status}"


def unit_cases(prefix, where):
    """The parameter, bit and text routes below one unit."""
    p = prefix + "/{memType}/param/{param}"
    b = p + "/bit/{bit}"
    s = prefix + "/{memType}/string/{paramRange}"
    addr = {"vaduAddr": "00:05"} if where == "module" else {}

    def v(**values):
        return {**addr, **values}

    return [
        Case("get", p, 200, v(memType="ram", param="5")),
        Case("get", p, 200, v(memType="RAM", param="0x0005")),
        Case("get", p, 200, v(memType="EEPROM", param="+16383")),
        Case("get", p, 200, v(memType="ram", param="3-6")),
        Case("get", p, 200, v(memType="eeprom", param="0x3FFF-16384")),
        Case("put", p, 200, v(memType="ram", param="6"), {"data": 17}),
        Case("put", p, 200, v(memType="ram", param="6"), b"data=300", FORM),
        Case("put", p, 200, v(memType="ram", param="7-9"), {"data": [1, 65535]}),
        Case("get", b, 200, v(memType="ram", param="5", bit="2")),
        Case("get", b, 200, v(memType="ram", param="5", bit="0xF")),
        Case("put", b, 200, v(memType="ram", param="6", bit="15"), {"data": True}),
        Case("get", s, 200, v(memType="ram", paramRange="16-24")),
        Case("put", s, 200, v(memType="ram", paramRange="32-40"), {"data": "Hej €"}),
        # Path values that do not parse: plain text 404.
        Case("get", p, 404, v(memType="ram", param="16384"), refused=True),
        Case("get", p, 404, v(memType="ram", param="70000"), refused=True),
        Case("get", p, 404, v(memType="Ram", param="5"), refused=True),
        Case("get", p, 404, v(memType="ram", param="0x"), refused=True),
        Case("get", p, 404, v(memType="ram", param="0-16385"), refused=True),
        # A range whose end does not lie above its start: no pattern can say so.
        Case("get", p, 404, v(memType="ram", param="5-5")),
        Case("get", b, 404, v(memType="ram", param="5", bit="16"), refused=True),
        Case("put", b, 404, v(memType="ram", param="5", bit="256"), {"data": True}, refused=True),
        Case("get", s, 404, v(memType="ram", paramRange="9-x"), refused=True),
        # Bodies that cannot be read.
        Case("put", p, 400, v(memType="ram", param="6"), {}, refused=True),
        Case("put", p, 400, v(memType="ram", param="6"), {"data": 65536}, refused=True),
        Case(
            "put", p, 400, v(memType="ram", param="6"), b'{"data": 5}', "text/plain", refused=True
        ),
        # A form on a range: the form's schema is the single parameter's.
        Case("put", p, 400, v(memType="ram", param="7-9"), b"data=5", FORM),
        Case("put", b, 400, v(memType="ram", param="6", bit="1"), {"data": 1}, refused=True),
        Case("put", s, 400, v(memType="ram", paramRange="32-40"), b"{"),
        Case("put", p, 413, v(memType="ram", param="6"), {"data": 5, "pad": "x" * 270000}),
        # No token.
        Case("get", p, 401, v(memType="ram", param="5"), token=False, refused=True),
        Case("get", p, 401, v(memType="ram", param="3-6"), token=False, refused=True),
        Case(
            "put",
            p,
            401,
            v(memType="ram", param="7-9"),
            {"data": [1, 2]},
            token=False,
            refused=True,
        ),
    ]


def module_cases(prefix):
    """The routes of a module only, on one road."""
    return [
        Case("get", prefix + "/type-enquiry", 200, {"vaduAddr": "00:05"}),
        Case("get", prefix + "/type-enquiry", 404, {"vaduAddr": "00:09"}),
        Case("get", prefix + "/type-enquiry", 404, {"vaduAddr": "64:1"}, refused=True),
        Case(
            "get",
            prefix + "/{memType}/param/{param}",
            404,
            {"vaduAddr": "00:09", "memType": "ram", "param": "5"},
        ),
        Case(
            "get",
            prefix + "/{memType}/param/{param}",
            502,
            {"vaduAddr": "00:08", "memType": "ram", "param": "5"},
        ),
        Case("post", prefix + "/cfg", 200, {"vaduAddr": "00:05"}, {"data": "R0010\n0001 0002\n"}),
        Case(
            "post",
            prefix + "/cfg",
            200,
            {"vaduAddr": "00:05"},
            {"data": "R0010\n0003\n"},
            headers={"Accept": "text/event-stream"},
        ),
        Case(
            "post",
            prefix + "/cfg",
            200,
            {"vaduAddr": "00:09"},
            {"data": "R0010\n0003\n"},
            headers={"Accept": "*/*"},
        ),
        Case("post", prefix + "/cfg", 404, {"vaduAddr": "00:09"}, {"data": "R0010\n0003\n"}),
        Case("post", prefix + "/cfg", 400, {"vaduAddr": "00:05"}, {"data": "Z0010\n"}),
        Case(
            "post", prefix + "/cfg", 400, {"vaduAddr": "00:05"}, {"text": "R0010\n"}, refused=True
        ),
    ]


def connection_cases(prefix):
    """The routes below a connection handle, on one road."""
    return [
        Case("get", prefix + "/central", 504 if prefix == S else 200),
        Case(
            "post", prefix + "/message", 200, body={"message": [192, 1, 52], "expect_reply": False}
        ),
        Case(
            "post",
            prefix + "/message",
            400,
            body={"data": [192], "expect_reply": False},
            refused=True,
        ),
        Case("get", prefix + "/agent", 400, token=False, refused=True),
    ]


WS_HEADERS = {
    "Upgrade": "websocket",
    "Connection": "Upgrade",
    "Sec-WebSocket-Version": "13",
    "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
}

# Per road: the cases, and the connection handle they are sent with.
CASES = {
    "net": [
        Case("get", "/api", 200),
        Case("get", "/api", 401, token=False, refused=True),
        Case("get", "/serial", 200),
        Case("get", "/serial", 401, token=False, refused=True),
        Case("get", CU + "/type-enquiry", 200),
        Case("get", CU + "/scan/{vaduAddr}", 200, {"vaduAddr": "00:60"}),
        Case("get", CU + "/scan/{vaduAddr}", 200, {"vaduAddr": "00:05"}),
        Case("get", N + "/bus-status", 200),
        Case("post", CU + "/cfg", 200, body={"data": "R0020\n0001\n"}),
        Case(
            "post",
            CU + "/cfg",
            200,
            body={"data": "R0020\n0001\n"},
            headers={"Accept": "text/event-stream"},
        ),
        *unit_cases(CU, "central"),
        *unit_cases(NU, "module"),
        *module_cases(NU),
        *connection_cases(N),
    ],
    "serial": [
        *unit_cases(SU, "module"),
        *module_cases(SU),
        *connection_cases(S),
    ],
    # Handles that do not parse: a JSON string (the routes), or a plain-text path value.
    "bad net": [
        Case("get", N + "/central", 404, refused=True),
        Case("get", CU + "/type-enquiry", 404, refused=True),
        Case("delete", N, 404, refused=True),
    ],
    "bad serial": [
        Case("get", S + "/central", 404),
        Case("get", SU + "/type-enquiry", 404, {"vaduAddr": "00:05"}),
        Case("post", S + "/message", 404, body={"message": [192], "expect_reply": False}),
        Case("get", S + "/agent", 404, token=False, headers={"Accept": JSON, **WS_HEADERS}),
        Case("delete", S, 404),
    ],
    # A gateway that nobody serves, and a serial port that is not there.
    "no gateway": [
        Case("get", CU + "/type-enquiry", 504),
        Case("get", NU + "/type-enquiry", 504, {"vaduAddr": "00:05"}),
    ],
    "no serial": [
        Case("get", SU + "/type-enquiry", 504, {"vaduAddr": "00:05"}),
    ],
    # Last: the disconnects, after which nothing is sent on the connection.
    "net, end": [Case("delete", N, 204)],
    "serial, end": [Case("delete", S, 204)],
}


class Child:
    """A process started here, its output lines collected by a thread."""

    def __init__(self, name, args, env=None, stdin=None):
        self.name = name
        self.lines = queue.Queue()
        self.log = []
        self.proc = subprocess.Popen(
            args,
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            env=env,
            text=True,
            encoding="utf-8",
            errors="replace",
        )
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.append(line.rstrip("\n"))
            self.lines.put(line)
        self.lines.put(None)

    def wait_for(self, wanted, what):
        """The first line for which wanted(line) holds; fails when the process ends first."""
        deadline = time.monotonic() + HANG_SECONDS
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"{self.name}: no {what} (hung)\n" + self.tail())
            if line is None:
                raise RuntimeError(f"{self.name} ended before {what}\n" + self.tail())
            if wanted(line):
                return line

    def tail(self, n=40):
        return "\n".join(self.log[-n:])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def ready_json(child, what):
    """The one JSON line a child prints once it serves."""
    line = child.wait_for(lambda s: s.lstrip().startswith("{"), what)
    return json.loads(line)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_proxy(npm_dir, document, upstream):
    """The proxy on a loopback port of its own; a port taken in between is tried again."""
    prism = os.path.join(npm_dir, "node_modules", ".bin", "prism")
    env = {**os.environ, **QUIET_ENV}
    for _ in range(5):
        port = free_port()
        child = Child(
            "prism",
            [
                prism,
                "proxy",
                document,
                upstream,
                "--host",
                "127.0.0.1",
                "--port",
                str(port),
                "--cors",
                "false",
                "--errors",
                "false",
            ],
            env=env,
        )
        try:
            child.wait_for(lambda s: "Prism is listening" in s, "listening line")
            return child, port
        except RuntimeError:
            child.stop()
            if "EADDRINUSE" not in child.tail():
                raise
    raise RuntimeError("prism found no free port")


def quoted(name, value):
    # A serial port name holds "/", which must not split its segment.
    return urllib.parse.quote(value, safe="" if name == "serialPort" else ":+")


def send(port, case, handles, token):
    path = case.template
    for name, value in {**handles, **case.values}.items():
        path = path.replace("{" + name + "}", quoted(name, value))
    headers = dict(case.headers)
    if case.token:
        headers["Authorization"] = "Bearer " + token
    body = None
    if case.body is not None:
        body = case.body if isinstance(case.body, bytes) else json.dumps(case.body).encode()
        headers["Content-Type"] = case.content_type
    conn = HTTPConnection("127.0.0.1", port, timeout=HANG_SECONDS)
    try:
        conn.request(case.method.upper(), path, body=body, headers=headers)
        res = conn.getresponse()
        text = res.read().decode("utf-8", "replace")
        violations = json.loads(res.getheader("sl-violations") or "[]")
        return path, res.status, text, violations
    finally:
        conn.close()


def problems_of(case, path, status, text, violations):
    out = []
    where = f"{case.method.upper()} {path} ({case.template})"
    if status != case.status:
        out.append(f"{where}: answered {status} {text[:200]!r}, the case expects {case.status}")
    answer = [v for v in violations if v.get("location", [""])[0] != "request"]
    request = [v for v in violations if v.get("location", [""])[0] == "request"]
    out += [
        f"{where}: answer {status} differs from the document: {v.get('message')} "
        f"at {'.'.join(map(str, v.get('location', [])))}"
        for v in answer
    ]
    if case.refused and not request:
        out.append(f"{where}: the document should refuse this request, the proxy found nothing")
    if not case.refused:
        out += [f"{where}: request differs from the document: {v.get('message')}" for v in request]
    return out


# Operations that no case can see succeed here, and why.
NO_SUCCESS = {
    (S + "/central", "get"): "the serial road reaches no central unit: always 504",
    (N + "/agent", "get"): "the proxy does not carry a WebSocket: only the refusals",
    (S + "/agent", "get"): "the proxy does not carry a WebSocket: only the refusals",
}


def uncovered(rows, doc, cases):
    """The route table's operations that no case answers with success, and cases whose
    operation the document does not have."""
    out = []
    succeeded = {
        (c.template, c.method)
        for group in cases.values()
        for c in group
        if 200 <= c.status < 300 or (c.template, c.method) in NO_SUCCESS
    }
    for row in rows:
        for path in routes.document_paths(row):
            if (path, row.method) not in succeeded:
                out.append(f"{row}: no case answered with success on {row.method.upper()} {path}")
    for group in cases.values():
        for c in group:
            if c.method not in doc["paths"].get(c.template, {}):
                out.append(f"{c}: the document has no such operation")
    return out


def main(document, routes_def, host_binary, simulator, npm_dir):
    _, doc = apidoc.load(document)
    rows = routes.read_table(routes_def)
    found = uncovered(rows, doc, CASES)
    if found:
        print("\n".join(found))
        return 1
    children = []
    try:
        sim = Child(
            "vadu-sim",
            [
                sys.executable,
                "-B",
                simulator,
                "--gateway",
                "--serial",
                "--config-json",
                json.dumps(SIM_CONFIG),
            ],
            stdin=subprocess.PIPE,
        )
        children.append(sim)
        sim_ready = ready_json(sim, "ready line")
        host = Child("vadu-api-host", [host_binary])
        children.append(host)
        host_ready = ready_json(host, "ready line")
        proxy, port = start_proxy(npm_dir, document, "http://" + host_ready["vadu_server"])
        children.append(proxy)

        # A gateway address that nobody serves: a port just given back.
        handles = {
            "net": {"netCentralUnit": sim_ready["gateway"]},
            # At 300 baud the reply window is the request's wire time, which a busy machine
            # cannot miss: these requests check answers against the document, not the window.
            "serial": {"serialPort": sim_ready["serial"] + ":300"},
            "bad net": {"netCentralUnit": "999.1.1.1"},
            "bad serial": {"serialPort": "COM3:1234"},
            "no gateway": {"netCentralUnit": f"127.0.0.1:{free_port()}"},
            "no serial": {"serialPort": "/dev/vadu-no-such-port"},
        }
        handles["net, end"] = handles["net"]
        handles["serial, end"] = handles["serial"]
        out = []
        sent = 0
        started = time.monotonic()
        for group, cases in CASES.items():
            for case in cases:
                answer = send(port, case, handles[group], host_ready["auth_token"])
                out += problems_of(case, *answer)
                sent += 1
        print(
            f"{sent} requests through the proxy in {time.monotonic() - started:.1f} s, "
            f"{len(out)} differences"
        )
        if out:
            print("\n".join(out))
            return 1
        return 0
    finally:
        if children and children[0].proc.stdin:
            children[0].proc.stdin.close()
        for child in reversed(children):
            child.stop()


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
