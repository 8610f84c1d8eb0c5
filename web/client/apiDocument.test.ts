// @vitest-environment node
import { readFileSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { parse } from "yaml";
import type { VaduUnit } from "./address";
import { VaduBusConnection } from "./bus";
import type { VaduConnectionProps } from "./path";
import { problemTypes, type BusErrorCode, type BusResult, type ProblemType } from "./result";
import { VaduServerConnection } from "./server";
import { json, startMockServer, type MockServer, type SeenRequest } from "./testSupport";

// The client against the server's API document (libs/vadu_server/api/openapi.yaml): each request
// it sends is a documented operation with a body of the documented schema, and every answer that
// the document gives for that operation, its examples and values generated from its schemas at
// their bounds, is read as the value or the bus error it stands for.

interface Schema {
  $ref?: string;
  type?: string;
  properties?: Record<string, Schema>;
  required?: string[];
  items?: Schema;
  minimum?: number;
  maximum?: number;
  nullable?: boolean;
  oneOf?: Schema[];
  allOf?: Schema[];
  const?: unknown;
  enum?: unknown[];
  example?: unknown;
}
interface Media {
  schema?: Schema;
  example?: unknown;
  examples?: Record<string, { value: unknown }>;
}
interface Answer {
  $ref?: string;
  content?: Record<string, Media>;
}
interface Operation {
  responses: Record<string, Answer>;
  requestBody?: { content: Record<string, Media> };
}
interface ApiDocument {
  paths: Record<string, Record<string, Operation>>;
}

const documentText = readFileSync(new URL("../../libs/vadu_server/api/openapi.yaml", import.meta.url), "utf8");
const doc = parse(documentText) as ApiDocument;

/** The node a local reference ("#/components/schemas/Error") points at; other nodes as they are. */
function resolve<T extends { $ref?: string }>(node: T): T {
  if (node.$ref === undefined) return node;
  let target: unknown = doc;
  for (const key of node.$ref.replace(/^#\//, "").split("/")) target = (target as Record<string, unknown>)[key];
  if (target === undefined) throw new Error(`unresolved ${node.$ref}`);
  return resolve(target as T);
}

const unique = (values: unknown[]) => [...new Map(values.map((v) => [JSON.stringify(v), v])).values()];

/** Values that the schema allows: its example, its bounds, each alternative, each property's values. */
function instances(node: Schema): unknown[] {
  const s = resolve(node);
  if (s.const !== undefined) return [s.const];
  const out: unknown[] = s.example === undefined ? [] : [s.example];
  if (s.enum) out.push(...s.enum);
  if (s.oneOf) out.push(...s.oneOf.flatMap(instances));
  if (s.allOf) {
    // The parts' properties, the schema's own taking precedence.
    const parts = [...s.allOf.map(resolve), { properties: s.properties, required: s.required }];
    const properties = Object.assign({}, ...parts.map((p) => p.properties)) as Record<string, Schema>;
    out.push(...instances({ type: "object", properties, required: parts.flatMap((p) => p.required ?? []) }));
  } else if (s.type === "boolean") out.push(false, true);
  else if (s.type === "integer" || s.type === "number") out.push(s.minimum ?? 0, s.maximum ?? (s.minimum ?? 0) + 1);
  else if (s.type === "string" && !s.enum) out.push("", "text é€ ?");
  else if (s.type === "array") out.push([], instances(s.items ?? {}));
  else if (s.type === "object") {
    const entries = Object.entries(s.properties ?? {}).map(([key, p]) => [key, instances(p)] as const);
    const base = Object.fromEntries(entries.map(([key, values]) => [key, values[0]]));
    out.push(base, Object.fromEntries(Object.entries(base).filter(([key]) => s.required?.includes(key))));
    for (const [key, values] of entries) out.push(...values.slice(1).map((v) => ({ ...base, [key]: v })));
  }
  if (s.nullable) out.push(null);
  return unique(out);
}

/** Whether a value is one that the schema allows. */
function conforms(node: Schema, value: unknown): boolean {
  const s = resolve(node);
  if (value === null) return s.nullable === true;
  if (s.const !== undefined && value !== s.const) return false;
  if (s.enum && !s.enum.includes(value)) return false;
  if (s.oneOf && s.oneOf.filter((o) => conforms(o, value)).length !== 1) return false;
  if (s.allOf && !s.allOf.every((o) => conforms(o, value))) return false;
  const inRange = (n: number) => n >= (s.minimum ?? -Infinity) && n <= (s.maximum ?? Infinity);
  switch (s.type) {
    case "integer":
      return Number.isInteger(value) && inRange(value as number);
    case "number":
      return typeof value === "number" && inRange(value);
    case "boolean":
    case "string":
      return typeof value === s.type;
    case "array":
      return Array.isArray(value) && value.every((v) => conforms(s.items ?? {}, v));
    case "object": {
      if (typeof value !== "object" || Array.isArray(value)) return false;
      const record = value as Record<string, unknown>;
      return (
        (s.required ?? []).every((key) => key in record) &&
        Object.entries(s.properties ?? {}).every(([key, p]) => !(key in record) || conforms(p, record[key]))
      );
    }
  }
  return true;
}

/**
 * Each documented answer of an operation: status, and the JSON bodies it may carry (none without
 * content). Where the success answer is one of several schemas (a single parameter or a range), only
 * the one named by `pick`.
 */
function answers(op: Operation, pick?: string): [string, unknown[]][] {
  return Object.entries(op.responses).map(([status, ref]) => {
    let media = resolve(ref).content?.["application/json"];
    if (!media) return [status, []];
    const alternatives = media.schema?.oneOf;
    if (pick !== undefined && status.startsWith("2") && alternatives) {
      const picked = alternatives.find((s) => s.$ref?.endsWith(`/${pick}`));
      if (!picked) throw new Error(`no ${pick} among the success answers`);
      media = { schema: picked };
    }
    const examples = [media.example, ...Object.values(media.examples ?? {}).map((e) => e.value)].filter((e) => e !== undefined);
    return [status, unique([...examples, ...instances(media.schema ?? {})])];
  });
}

/** Whether a documented error body is a problem detail (the others are texts: a handle that does not parse, a failed handler). */
const isProblem = (body: unknown): body is { type: ProblemType } => typeof body === "object" && body !== null && "type" in body;

/**
 * What the client makes of a documented error body: the code of its problem type; a text under 404
 * is the server's refusal of the connection handle, with that text; any other text is no bus error.
 */
const errorOf = (body: unknown, status: string): { type: "error"; error: BusErrorCode; detail?: string } =>
  isProblem(body)
    ? { type: "error", error: problemTypes[body.type] }
    : status === "404" && typeof body === "string"
      ? { type: "error", error: "invalidConnection", detail: body }
      : { type: "error", error: "vaduServerError" };

/**
 * The request against a document path: the same segments (decoded, trailing slashes dropped as the
 * server's path normalisation does), a placeholder taking any one.
 */
function expectPath(request: SeenRequest, template: string) {
  const segments = request.url.split("?")[0]!.replace(/\/+$/, "").split("/").map(decodeURIComponent);
  const wanted = template.split("/");
  expect(segments.length, `${request.url} against ${template}`).toBe(wanted.length);
  wanted.forEach((w, i) => {
    if (/^\{\w+\}$/.test(w)) expect(segments[i], `${request.url}: ${w}`).not.toBe("");
    else expect(segments[i], `${request.url} against ${template}`).toBe(w);
  });
}

/** The request's body against the operation's: none, or a documented media type and schema. */
function expectBody(request: SeenRequest, op: Operation) {
  if (!op.requestBody) return expect(request.body).toBe("");
  const type = (request.headers["content-type"] ?? "").split(";")[0]!;
  const media = op.requestBody.content[type];
  expect(media, `content type ${type}`).toBeDefined();
  expect(conforms(media!.schema ?? {}, JSON.parse(request.body)), request.body).toBe(true);
}

const operation = (method: string, path: string) => {
  const op = doc.paths[path]?.[method];
  if (!op) throw new Error(`the document has no ${method.toUpperCase()} ${path}`);
  return op;
};

let mock: MockServer;
let server: VaduServerConnection;
beforeAll(async () => {
  mock = await startMockServer();
  server = new VaduServerConnection(mock.address, "dG9rZW4=");
});
afterAll(() => mock.close());

/** Sends one request with the mock answering status and body; the result and the request seen. */
async function exchange<T>(status: string, body: unknown, send: () => Promise<T>): Promise<[T, SeenRequest]> {
  mock.seen.length = 0;
  mock.handler = (_, res) => (body === undefined ? res.writeHead(Number(status)).end() : json(res, Number(status), body));
  const result = await send();
  expect(mock.seen).toHaveLength(1);
  return [result, mock.seen[0]!];
}

// The connections, and the units on them whose paths the document has, as the client writes
// them and as the document does.
const net: VaduConnectionProps = { type: "net", socketAddr: "127.0.0.5:1024" };
const serial: VaduConnectionProps = { type: "serial", serialPort: "/dev/pts/7", baudrate: 4800 };
const connections: [string, VaduConnectionProps, string][] = [
  ["net", net, "/net/{netCentralUnit}"],
  ["serial", serial, "/serial/{serialPort}"],
];
const module01 = { group: 0, station: 1 };
const targets: [string, VaduConnectionProps, VaduUnit, string][] = [
  ["net, central unit", net, "central", "/net/{netCentralUnit}/central"],
  ["net, module", net, module01, "/net/{netCentralUnit}/units/{vaduAddr}"],
  ["serial, module", serial, module01, "/serial/{serialPort}/units/{vaduAddr}"],
];

type UnitCall = (bus: VaduBusConnection, unit: VaduUnit) => Promise<BusResult<unknown>>;
// Each bus operation that reads an answer's "data": its method and path below the unit, and the
// success schema it reads where the path answers a single parameter or a range.
const unitOperations: [string, string, string, UnitCall, string?][] = [
  ["getTypeEnquiry", "get", "/type-enquiry", (b, u) => b.getTypeEnquiry(u)],
  ["getParameter", "get", "/{memType}/param/{param}", (b, u) => b.getParameter(u, "ram", 300), "ReadParamResponse"],
  ["setParameter", "put", "/{memType}/param/{param}", (b, u) => b.setParameter(u, "eeprom", 16383, 65535), "WriteParamResponse"],
  ["getParameterBit", "get", "/{memType}/param/{param}/bit/{bit}", (b, u) => b.getParameterBit(u, "ram", 10, 15)],
  ["setParameterBit", "put", "/{memType}/param/{param}/bit/{bit}", (b, u) => b.setParameterBit(u, "ram", 10, 0, true)],
  ["getParameterRange", "get", "/{memType}/param/{param}", (b, u) => b.getParameterRange(u, "ram", 256, 16), "ReadParamRangeResponse"],
  [
    "setParameterRange",
    "put",
    "/{memType}/param/{param}",
    (b, u) => b.setParameterRange(u, "eeprom", 0, [0, 65535]),
    "WriteParamRangeResponse",
  ],
  ["getParameterString", "get", "/{memType}/string/{paramRange}", (b, u) => b.getParameterString(u, 256)],
  ["setParameterString", "put", "/{memType}/string/{paramRange}", (b, u) => b.setParameterString(u, 256, "Hej €")],
];

describe("the client against the API document", () => {
  // Answers without a value (the 401s) are logged as unusable.
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
  });

  const cases = targets.flatMap(([where, props, unit, prefix]) =>
    unitOperations.map(
      ([name, method, path, call, pick]) => [`${name} (${where})`, props, unit, method, prefix + path, call, pick] as const,
    ),
  );
  it.each(cases)("%s reads every documented answer", async (_, props, unit, method, path, call, pick) => {
    const op = operation(method, path);
    for (const [status, bodies] of answers(op, pick)) {
      // An answer without a body (401) is no value and no bus error.
      const expected: [unknown, BusResult<unknown>][] =
        bodies.length === 0 ? [[undefined, { type: "error", error: "vaduServerError" }]] : [];
      for (const body of bodies) {
        expected.push([body, status === "200" ? { type: "ok", value: (body as { data: unknown }).data } : errorOf(body, status)]);
      }
      for (const [body, want] of expected) {
        const [result, request] = await exchange(status, body, () => call(new VaduBusConnection(server, props), unit));
        expect(result, `${method.toUpperCase()} ${path}: ${status} ${JSON.stringify(body)}`).toEqual(want);
        expect(request.method).toBe(method.toUpperCase());
        expectPath(request, path);
        expectBody(request, op);
      }
    }
  });

  it("lists the serial ports of every documented answer", async () => {
    const op = operation("get", "/serial");
    for (const [status, bodies] of answers(op)) {
      for (const body of bodies.length === 0 ? [undefined] : bodies) {
        const [result, request] = await exchange(status, body, () => server.getSerialPorts());
        const want =
          status === "200"
            ? { type: "ok", value: body }
            : body === undefined
              ? { type: "error", error: "vaduServerError" }
              : errorOf(body, status);
        expect(result, `${status} ${JSON.stringify(body)}`).toEqual(want);
        expect(request.method).toBe("GET");
        expectPath(request, "/serial");
      }
    }
  });

  it.each(connections)("disconnects (%s) with the documented operation", async (_, props, path) => {
    const op = operation("delete", path);
    const [, request] = await exchange("204", undefined, () => new VaduBusConnection(server, props).disconnect());
    expect(request.method).toBe("DELETE");
    expectPath(request, path);
    expectBody(request, op);
  });

  it.each(targets)("uploads a cfg (%s) reading the documented events", async (_, props, unit, prefix) => {
    const op = operation("post", `${prefix}/cfg`);
    const documented = answers(op);
    const ok = documented.find(([status]) => status === "200")?.[1];
    const failures = documented.filter(([status]) => status !== "200");
    // Progress events carry the success answer and "progress"; a failed event ends with an error answer.
    const events: { stream: string[]; result: string; progress: unknown[] }[] = [];
    for (const body of ok ?? []) {
      const data = JSON.stringify({ ...(body as object), progress: 0.5 });
      const writeSuccessful = (body as { write_successful: unknown }).write_successful;
      events.push({
        stream: [`event: progress\ndata: ${data}\n\n`, "event: completed\n\n"],
        result: "completed",
        progress: [{ progress: 0.5, writeSuccessful }],
      });
    }
    // A failed event carries a problem detail; the texts of the error answers come before any event.
    for (const [, bodies] of failures) {
      for (const body of bodies.filter(isProblem)) {
        events.push({ stream: [`event: failed\ndata: ${JSON.stringify(body)}\n\n`], result: errorOf(body, "").error, progress: [] });
      }
    }
    expect(ok).not.toHaveLength(0);
    for (const { stream, result, progress } of events) {
      mock.seen.length = 0;
      mock.handler = (_, res) => {
        res.writeHead(200, { "Content-Type": "text/event-stream" });
        for (const chunk of stream) res.write(chunk);
        res.end();
      };
      const seen: unknown[] = [];
      const [, ended] = new VaduBusConnection(server, props).uploadCfg(unit, "P0001\n0033 3D40\n", (p) => seen.push(p));
      expect(await ended, stream.join("")).toBe(result);
      expect(seen).toEqual(progress);
      expectPath(mock.seen[0]!, `${prefix}/cfg`);
      expectBody(mock.seen[0]!, op);
    }
  });

  it("knows every problem type of the documented error answers", () => {
    const types = new Set<unknown>();
    for (const item of Object.values(doc.paths)) {
      // A path's operations, and its parameters, which have no answers.
      for (const op of Object.values(item)) {
        for (const [status, bodies] of "responses" in op ? answers(op) : []) {
          if (status !== "200") for (const body of bodies.filter(isProblem)) types.add(body.type);
        }
      }
    }
    expect([...types].sort()).toEqual(Object.keys(problemTypes).sort());
  });
});
