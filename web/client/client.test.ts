// @vitest-environment node
import type { ServerResponse } from "node:http";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { WebSocket as NodeWebSocket } from "ws";
import { compareAddresses, formatAddress, parseAddressText } from "./address";
import { baudrate, vaduAddrStr } from "./addressChecks";
import { parseAgentState } from "./answerChecks";
import { VaduBusConnection } from "./bus";
import { buildPath, type PathSegment, type VaduConnectionProps } from "./path";
import { busErrorCodes, isBusErrorCode } from "./result";
import { baseAddress, VaduServerConnection } from "./server";
import { json, startMockServer, type MockServer } from "./testSupport";
import { VaduUnitConnection } from "./unit";

const token = "dG9rZW4=";
const module01 = { group: 0, station: 1 };

let mock: MockServer;
let server: VaduServerConnection;
beforeAll(async () => {
  mock = await startMockServer();
  server = new VaduServerConnection(mock.address, token);
});
afterAll(() => mock.close());
afterEach(() => {
  mock.seen.length = 0;
  mock.handler = (_, res) => res.writeHead(404).end();
});

const net = (): VaduConnectionProps => ({ type: "net", socketAddr: "127.0.0.5" });
const bus = (props: VaduConnectionProps = net()) => new VaduBusConnection(server, props);
/** Answers requests in the order they come, each when the test says so. */
function heldAnswers() {
  const held: ServerResponse[] = [];
  mock.handler = (_, res) => held.push(res);
  return held;
}
const until = async (check: () => boolean) => {
  while (!check()) await new Promise((r) => setTimeout(r, 5));
};

describe("addresses and paths", () => {
  it("writes, orders and reads addresses", () => {
    expect([{ group: 0, station: 5 }, { group: 61 }, { station: 3 }, {}].map(formatAddress)).toEqual(["00:05", "61:--", "--:03", "--:--"]);
    const sorted = [{ group: 0, station: 2 }, { station: 63 }, { group: 0 }, { group: 61, station: 1 }, {}].sort(compareAddresses);
    expect(sorted.map(formatAddress)).toEqual(["--:--", "--:63", "00:--", "00:02", "61:01"]);
    expect(["0:1", "00:01", "63:63", "61:5", "0:0", "64:1", "0:64", "1:", "a:b"].map((t) => parseAddressText(t) ?? null)).toEqual([
      module01,
      module01,
      { group: 63, station: 63 },
      { group: 61, station: 5 },
      null,
      null,
      null,
      null,
      null,
    ]);
    expect(vaduAddrStr.safeParse("0:0").error?.issues[0]?.message).toBe("Invalid VADU address");
    expect(baudrate.safeParse(38400).error?.issues[0]?.message).toBe("Invalid baudrate");
    expect(baudrate.safeParse(4800).success).toBe(true);
  });

  it.each<[VaduConnectionProps, PathSegment[], string]>([
    [
      { type: "serial", serialPort: "COM3", baudrate: 4800 },
      [module01, "ram", "param", 10],
      "serial/COM3%3A4800/units/00%3A01/ram/param/10",
    ],
    [{ type: "serial", serialPort: "COM3" }, [], "serial/COM3"],
    [{ type: "serial", serialPort: "/dev/pts/7", baudrate: 9600 }, [], "serial/%2Fdev%2Fpts%2F7%3A9600"],
    [{ type: "net", socketAddr: "127.0.0.5" }, ["central", "eeprom", "param", 300], "net/127.0.0.5/central/eeprom/param/300"],
    [
      { type: "net", socketAddr: "127.0.0.5:2000" },
      [{ group: 61, station: 5 }, "type-enquiry"],
      "net/127.0.0.5%3A2000/units/61%3A05/type-enquiry",
    ],
  ])("builds the path of %j", (props, segments, path) => {
    expect(buildPath(props, segments)).toBe(path);
  });

  it.each([
    ["127.0.0.1:4545", "http://127.0.0.1:4545/"],
    ["http://127.0.0.1:4545", "http://127.0.0.1:4545/"],
    ["127.0.0.1:4545/", "http://127.0.0.1:4545/"],
    ["http://127.0.0.1:4545/", "http://127.0.0.1:4545/"],
  ])("makes the base address of %s", (address, base) => {
    expect(baseAddress(address)).toBe(base);
  });
});

describe("bus operations", () => {
  it("send each operation's request with the token and read its value", async () => {
    mock.handler = (req, res) => {
      if (req.method === "PUT") return json(res, 200, { ...JSON.parse(req.body), write_successful: false });
      const answers: [RegExp, unknown][] = [
        [/type-enquiry$/, "DMA V3.86"],
        [/\/bit\/3$/, true],
        [/\/param\/10-13$/, [1, 2, 3]],
        [/\/string\/256-272$/, "DMA_001"],
        [/\/param\/10$/, 4660],
      ];
      json(res, 200, { data: answers.find(([re]) => re.test(req.url))![1] });
    };
    const unit = new VaduUnitConnection(bus({ type: "serial", serialPort: "/dev/pts/7" }), module01);
    expect(
      await Promise.all([
        unit.getTypeEnquiry(),
        unit.getParameter("ram", 10),
        unit.getParameterBit("eeprom", 10, 3),
        unit.getParameterRange("ram", 10, 3),
        unit.getParameterString(256),
        unit.setParameter("ram", 10, 7),
        unit.setParameterBit("ram", 10, 3, false),
        unit.setParameterRange("eeprom", 10, [4, 5, 6]),
        unit.setParameterString(256, "Hej"),
      ]),
    ).toEqual(["DMA V3.86", 4660, true, [1, 2, 3], "DMA_001", 7, false, [4, 5, 6], "Hej"].map((value) => ({ type: "ok", value })));

    const p = "/serial/%2Fdev%2Fpts%2F7/units/00%3A01";
    expect(mock.seen.map((r) => `${r.method} ${r.url} ${r.body}`).sort()).toEqual(
      [
        `GET ${p}/type-enquiry `,
        `GET ${p}/ram/param/10 `,
        `GET ${p}/eeprom/param/10/bit/3 `,
        `GET ${p}/ram/param/10-13 `,
        `GET ${p}/eeprom/string/256-272 `,
        `PUT ${p}/ram/param/10 {"data":7}`,
        `PUT ${p}/ram/param/10/bit/3 {"data":false}`,
        `PUT ${p}/eeprom/param/10-13 {"data":[4,5,6]}`,
        `PUT ${p}/eeprom/string/256-272 {"data":"Hej"}`,
      ].sort(),
    );
    for (const r of mock.seen) {
      expect(r.headers.authorization).toBe(`Bearer ${token}`);
      expect(r.headers["content-type"]).toBe(r.method === "PUT" ? "application/json" : undefined);
    }
  });

  it.each([
    ["/errors/silent", 404, "silent"],
    ["/errors/double-addressing", 409, "doubleAddressing"],
    ["/errors/bus-shorted", 404, "busShorted"],
    ["/errors/vadu-net-error", 502, "vaduNetError"],
    ["/errors/invalid-reply", 502, "invalidReply"],
    ["/errors/failed-sending", 502, "failedSending"],
    ["/errors/network-error", 502, "networkError"],
    ["/errors/central-unreachable", 504, "centralUnreachable"],
    ["/errors/unknown-central-vadu-addr", 404, "unknownCentralVaduAddr"],
  ])("map the problem %s to its code", async (type, status, code) => {
    mock.handler = (_, res) => json(res, status, { type, title: "T", detail: "D" });
    await expect(bus().getParameter("central", "ram", 1)).resolves.toEqual({ type: "error", error: code });
  });

  it.each<[string, (res: ServerResponse) => void, string]>([
    ["a bare code text", (res) => json(res, 200, "doubleAddressing"), "doubleAddressing"],
    ["401 with an empty body", (res) => res.writeHead(401, { "WWW-Authenticate": "Bearer" }).end(), "vaduServerError"],
    [
      "404 plain text for a bad path value",
      (res) => res.writeHead(404, { "Content-Type": "text/plain" }).end("number too large"),
      "vaduServerError",
    ],
    ["a word out of range", (res) => json(res, 200, { data: 70000 }), "vaduServerError"],
    ["a problem of an unknown type", (res) => json(res, 500, { type: "/errors/other", title: "T", detail: "D" }), "vaduServerError"],
    ["a broken body", (res) => res.writeHead(200, { "Content-Type": "application/json" }).end('{"data":'), "vaduServerError"],
  ])("map %s", async (_, answer, code) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    mock.handler = (_, res) => answer(res);
    await expect(bus().getParameter(module01, "ram", 1)).resolves.toEqual({ type: "error", error: code });
  });

  it.each([
    ["a baud rate the bus does not use", "Invalid baudrate. Must be 300..38400."],
    ["a gateway port out of range", "Invalid port number: number too large to fit in target type"],
    ["a gateway address that does not parse", "Invalid IP format: invalid IP address syntax"],
  ])("gives the server's refusal of the connection handle (%s) as invalidConnection with its text", async (_, text) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    mock.handler = (_, res) => json(res, 404, text);
    await expect(bus().getTypeEnquiry(module01)).resolves.toEqual({ type: "error", error: "invalidConnection", detail: text });
    expect(logged.mock.calls.some((call) => call.includes(text))).toBe(true);
  });

  it("gives a refused request as vaduServerError and logs it", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const nowhere = new VaduBusConnection(new VaduServerConnection("127.0.0.1:9", token), net());
    await expect(nowhere.getTypeEnquiry("central")).resolves.toEqual({ type: "error", error: "vaduServerError" });
    expect(String(logged.mock.calls[0]?.[0])).toBe("Failed to fetch net/127.0.0.5/central/type-enquiry Error:");
    expect(nowhere.requestsInFlight).toBe(0);
  });

  it("gives up on a server that does not answer after 5,000 ms", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    heldAnswers();
    const connection = bus();
    const started = performance.now();
    const pending = connection.getParameter(module01, "eeprom", 3);
    await until(() => mock.seen.length === 1);
    expect(connection.requestsInFlight).toBe(1);
    await expect(pending).resolves.toEqual({ type: "error", error: "vaduServerError" });
    expect(performance.now() - started).toBeGreaterThanOrEqual(4990);
    expect(performance.now() - started).toBeLessThan(6500);
    expect(connection.requestsInFlight).toBe(0);
  }, 10_000);
});

describe("disconnect", () => {
  it("waits for the requests in flight, sends one DELETE after the last, then answers disconnected", async () => {
    const held = heldAnswers();
    const connection = bus({ type: "serial", serialPort: "COM3", baudrate: 4800 });
    const read = connection.getParameter(module01, "ram", 1);
    const write = connection.setParameter(module01, "ram", 1, 5);
    await until(() => held.length === 2);
    let done = false;
    const disconnecting = connection.disconnect().then(() => (done = true));
    await new Promise((r) => setTimeout(r, 50));
    expect(mock.seen.map((r) => r.method)).toEqual(["GET", "PUT"]);

    mock.handler = (_, res) => res.writeHead(204).end();
    json(held[0]!, 200, { data: 1 });
    await expect(read).resolves.toEqual({ type: "ok", value: 1 });
    await new Promise((r) => setTimeout(r, 50));
    expect([mock.seen.length, done]).toEqual([2, false]);

    json(held[1]!, 200, { data: 5, write_successful: true });
    await expect(write).resolves.toEqual({ type: "ok", value: 5 });
    await disconnecting;
    expect(mock.seen.map((r) => `${r.method} ${r.url}`).slice(2)).toEqual(["DELETE /serial/COM3%3A4800"]);

    await expect(connection.getParameter(module01, "ram", 1)).resolves.toEqual({ type: "error", error: "disconnected" });
    const [, upload] = connection.uploadCfg(module01, "P0001 0001", () => {});
    await expect(upload).resolves.toBe("disconnected");
    await connection.disconnect();
    expect(mock.seen).toHaveLength(3);
  });

  it("sends the DELETE at once when nothing is in flight, and gives up on it after 200 ms", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    heldAnswers();
    const connection = bus();
    const started = performance.now();
    await connection.disconnect();
    expect(performance.now() - started).toBeLessThan(1000);
    expect(mock.seen.map((r) => `${r.method} ${r.url}`)).toEqual(["DELETE /net/127.0.0.5"]);
    expect(logged.mock.calls.map((c) => c[0])).toEqual(["Failed to disconnect. Error:"]);
  });

  it("lets the poll deliver at most one more result, disconnected", async () => {
    mock.handler = (_, res) => json(res, 200, { data: 3 });
    const connection = bus();
    const results: unknown[] = [];
    connection.subscribeParameter(module01, "ram", 2, (r) => results.push(r));
    await until(() => results.length === 1);
    mock.handler = (_, res) => res.writeHead(204).end();
    await connection.disconnect();
    await new Promise((r) => setTimeout(r, 400));
    expect(results).toEqual([
      { type: "ok", value: 3 },
      { type: "error", error: "disconnected" },
    ]);
    expect(mock.seen.map((r) => r.method)).toEqual(["GET", "DELETE"]);
  });
});

describe("cfg upload", () => {
  const upload = (cfg = "P0010 0001 0002") => {
    const progress: unknown[] = [];
    const [cancel, result] = bus().uploadCfg(module01, cfg, (p) => progress.push(p));
    return { progress, cancel, result };
  };
  const stream = (res: ServerResponse, parts: string[], end = true) => {
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    let i = 0;
    const next = () => {
      if (i < parts.length) {
        res.write(parts[i++]);
        setTimeout(next, 10);
      } else if (end) res.end();
    };
    next();
  };

  it("asks for events, hands on progress split across chunks and ends on completed", async () => {
    mock.handler = (_, res) =>
      stream(res, [
        "event: prog",
        'ress\ndata: {"progress":0.5,',
        '"write_successful":true}\n',
        "\n",
        'event: progress\ndata: {"progress":1,"write_successful":false}\n\n',
        "event: completed\n\n",
      ]);
    const { progress, result } = upload();
    await expect(result).resolves.toBe("completed");
    expect(progress).toEqual([
      { progress: 0.5, writeSuccessful: true },
      { progress: 1, writeSuccessful: false },
    ]);
    const [request] = mock.seen;
    expect([request!.method, request!.url, request!.body]).toEqual([
      "POST",
      "/net/127.0.0.5/units/00%3A01/cfg",
      '{"data":"P0010 0001 0002"}',
    ]);
    expect([request!.headers.accept, request!.headers["content-type"]]).toEqual(["text/event-stream", "application/json"]);
  });

  it("stops the progress calls on cancel, and the result still arrives", async () => {
    // The rest of the stream comes only after the cancel.
    const held = heldAnswers();
    const { progress, cancel, result } = upload();
    await until(() => held.length === 1);
    stream(held[0]!, ['event: progress\ndata: {"progress":0.5,"write_successful":true}\n\n'], false);
    await until(() => progress.length === 1);
    cancel();
    held[0]!.end('event: progress\ndata: {"progress":1,"write_successful":true}\n\nevent: completed\n\n');
    await expect(result).resolves.toBe("completed");
    expect(progress).toHaveLength(1);
  });

  it.each<[string, (res: ServerResponse) => void, string]>([
    [
      "a failed event",
      (res) => stream(res, ['event: failed\ndata: {"type":"/errors/silent","title":"Silent error","detail":"D"}\n\n']),
      "silent",
    ],
    ["the server's own failure", (res) => stream(res, ['event: failed\ndata: "Queue is full"\n\n']), "vaduServerError"],
    [
      "an unparsable cfg (400 with a JSON string)",
      (res) => json(res, 400, "Cfg parsing error: Unexpected character: 'z'"),
      "vaduServerError",
    ],
    ["a plain JSON answer", (res) => json(res, 200, { write_successful: true }), "vaduServerError"],
    [
      "a stream that ends early",
      (res) => stream(res, ['event: progress\ndata: {"progress":0.5,"write_successful":true}\n\n']),
      "vaduServerError",
    ],
    ["data that is not JSON", (res) => stream(res, ["event: progress\ndata: {oops\n\n"]), "vaduServerError"],
  ])("does not report completed for %s", async (_, answer, code) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    mock.handler = (_, res) => answer(res);
    await expect(upload().result).resolves.toBe(code);
    if (code === "vaduServerError") expect(logged).toHaveBeenCalled();
  });
});

describe("serial ports", () => {
  it("polls while anyone listens, hands a failed listing on as an error and goes on", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let n = 0;
    mock.handler = (req, res) => {
      expect(req.url).toBe("/serial/");
      if (++n === 1) res.writeHead(500).end("broken");
      else json(res, 200, ["/dev/ttyUSB0"]);
    };
    const got: unknown[] = [];
    const stop = server.subscribeSerialPorts((r) => got.push(r));
    await until(() => got.length === 3);
    stop();
    const count = mock.seen.length;
    await new Promise((r) => setTimeout(r, 700));
    expect(got).toEqual([
      { type: "error", error: "vaduServerError" },
      { type: "ok", value: ["/dev/ttyUSB0"] },
      { type: "ok", value: ["/dev/ttyUSB0"] },
    ]);
    expect(mock.seen.length).toBe(count);
  });

  it("keeps polling after a refused request", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const nowhere = new VaduServerConnection("127.0.0.1:9", token);
    await expect(nowhere.getSerialPorts()).rejects.toThrow();
    const got: unknown[] = [];
    const stop = nowhere.subscribeSerialPorts((r) => got.push(r));
    await until(() => got.length === 2);
    stop();
    expect(got[1]).toEqual({ type: "error", error: "vaduServerError" });
  });
});

describe("agent", () => {
  const state = (modules: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ active: true, modules, ...extra });
  const time = "2026-03-01T15:03:07.250+01:00";
  const record = {
    deviceType: { value: "DMA", time },
    fwVer: "none",
    variant: { value: 1, time },
    option: "notApplicable",
    serialNr: { error: { type: "/errors/silent", title: "Silent error", detail: "D" }, time },
    plcVer: { value: "P1", time },
  };

  it("reads a state strictly: module order kept, times as dates, other module fields ignored", () => {
    const parsed = parseAgentState(state({ "61:1": record, "0:02": record, "00:10": record }));
    expect(parsed.success).toBe(true);
    if (!parsed.success) return;
    expect(parsed.state.modules.map(([a]) => formatAddress(a))).toEqual(["61:01", "00:02", "00:10"]);
    const [, first] = parsed.state.modules[0]!;
    expect(first).toEqual({
      deviceType: { value: "DMA", time: new Date("2026-03-01T14:03:07.250Z") },
      fwVer: "none",
      variant: { value: 1, time: new Date(time) },
      option: "notApplicable",
      serialNr: { error: record.serialNr.error, time: new Date(time) },
    });
  });

  it.each([
    ["a module key 00:00", state({ "00:00": record })],
    ["a key that is no address", state({ central: record })],
    ["an extra top-level key", state({}, { extra: 1 })],
    ["a missing field", state({ "00:01": { ...record, fwVer: undefined } })],
    ["a text where a number belongs", state({ "00:01": { ...record, variant: { value: "1", time } } })],
    ["a time that is no date", state({ "00:01": { ...record, fwVer: { value: "1", time: "yesterday" } } })],
    ["a problem of an unknown type", state({ "00:01": { ...record, fwVer: { error: { type: "/x", title: "", detail: "" }, time } } })],
  ])("refuses a state with %s", (_, message) => {
    expect(parseAgentState(JSON.parse(JSON.stringify(message))).success).toBe(false);
  });

  it("authenticates and switches the agent on, skips bad messages and closes with the last listener", async () => {
    vi.stubGlobal("WebSocket", NodeWebSocket);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const received: string[] = [];
    let closed = false;
    mock.sockets.once("connection", (socket, req) => {
      expect(req.url).toBe("/net/127.0.0.5%3A2000/agent");
      socket.on("message", (data) => {
        received.push(String(data));
        if (received.length < 2) return;
        socket.send(JSON.stringify(state({ "0:2": record })));
        socket.send(Buffer.from([1, 2, 3]));
        socket.send("not json");
        socket.send(JSON.stringify(state({ "00:00": record })));
        socket.send(JSON.stringify({ ...state({}), active: false }));
      });
      socket.on("close", () => (closed = true));
    });
    const connection = bus({ type: "net", socketAddr: "127.0.0.5:2000" });
    const first: boolean[] = [];
    const second: boolean[] = [];
    const stopFirst = connection.subscribeAgent((s) => first.push(s.active));
    const stopSecond = connection.subscribeAgent((s) => second.push(s.active));
    await until(() => second.length === 2);
    expect(received.map((m) => JSON.parse(m))).toEqual([
      { type: "authenticate", token },
      { type: "setActive", active: true },
    ]);
    expect([first, second]).toEqual([
      [true, false],
      [true, false],
    ]);
    const texts = logged.mock.calls.map((c) => String(c[0]));
    expect(texts[0]).toBe("Got unexpected message from agent WS");
    expect(texts[1]).toMatch(/^Failed to parse message from agent WS: /);
    expect(texts[2]).toMatch(/^Failed to parse message from agent WS: .*Invalid VADU address/);
    stopFirst();
    await new Promise((r) => setTimeout(r, 50));
    expect(closed).toBe(false);
    stopSecond();
    await until(() => closed);
    vi.unstubAllGlobals();
  });

  it("tells every listener when the server closes the socket, and opens a new one for the next subscription", async () => {
    vi.stubGlobal("WebSocket", NodeWebSocket);
    vi.spyOn(console, "error").mockImplementation(() => {});
    let opened = 0;
    const onConnection = (socket: import("ws").WebSocket) => {
      opened += 1;
      socket.on("message", (data) => {
        if (JSON.parse(String(data)).type !== "setActive") return;
        socket.send(JSON.stringify(state({ "00:01": record })));
        if (opened === 1) socket.close(); // the server ends the first socket after one state
      });
    };
    mock.sockets.on("connection", onConnection);
    const connection = bus();
    const states: number[] = [];
    const ends: unknown[] = [];
    const stopFirst = connection.subscribeAgent(
      (s) => states.push(s.modules.length),
      (end) => ends.push(["first", end]),
    );
    connection.subscribeAgent(
      () => {},
      (end) => ends.push(["second", end]),
    );
    await until(() => ends.length === 2);
    expect(states).toEqual([1]);
    expect(ends).toEqual([
      ["first", { reason: "closed", code: 1005 }],
      ["second", { reason: "closed", code: 1005 }],
    ]);
    stopFirst(); // already dropped: nothing happens
    const again: number[] = [];
    const stop = connection.subscribeAgent((s) => again.push(s.modules.length));
    await until(() => again.length === 1);
    expect(opened).toBe(2);
    stop();
    await connection.disconnect();
    const late: unknown[] = [];
    connection.subscribeAgent(
      () => {},
      (end) => late.push(end),
    );
    await until(() => late.length === 1);
    expect(late).toEqual([{ reason: "disconnected" }]);
    mock.sockets.off("connection", onConnection);
    vi.unstubAllGlobals();
  });
});

describe("error codes", () => {
  it("are exactly the twelve", () => {
    expect(busErrorCodes).toHaveLength(12);
    expect([...busErrorCodes, "completed", 0.5, undefined].map(isBusErrorCode).filter(Boolean)).toHaveLength(12);
  });
});
