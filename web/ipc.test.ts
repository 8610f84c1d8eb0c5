// The generated bindings against the shell's own JSON.
//
// The schemas below restate the JSON of each IPC record; the type assertions tie them to the
// generated types in both directions, so `tsc --noEmit` fails when web/ipc.ts drifts. The
// samples are WindowConfig texts written by the C++ side (desktop_ipc_tests writes them to
// build/ipc/window_config_samples.jsonl); scripts/test names the file in VADU_IPC_SAMPLES.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { z } from "zod";
import {
  ARGS_MAP,
  COMMAND_PREFIX,
  createApi,
  type JsonValue,
  type UnitConnectionProps,
  type VaduAddr,
  type VaduConnectionProps,
  type VaduUnit,
  type WindowConfig,
} from "./ipc";

type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
function assertSame<A, B>(same: Same<A, B>): void {
  expect(same).toBe(true);
}

const u8 = z.number().int().min(0).max(255);
const vaduAddr = z.object({ group: u8, station: u8 }).strict();
const vaduUnit = z.union([z.literal("central"), z.object({ module: vaduAddr }).strict()]);
const serial = {
  type: z.literal("serial"),
  serialPort: z.string(),
  baudrate: z.number().int().min(0).max(65535).nullable(),
};
const net = { type: z.literal("net"), socketAddr: z.string() };
const vaduConnectionProps = z.discriminatedUnion("type", [z.object(serial).strict(), z.object(net).strict()]);
const unitConnectionProps = z.discriminatedUnion("type", [
  z.object({ ...serial, vaduUnit: z.object({ module: vaduAddr }).strict() }).strict(),
  z.object({ ...net, vaduUnit }).strict(),
]);
const jsonValue: z.ZodType<JsonValue> = z.lazy(() =>
  z.union([z.null(), z.boolean(), z.number(), z.string(), z.array(jsonValue), z.record(jsonValue)]),
);
const server = { serverAddress: z.string(), authToken: z.string(), allowUnreleased: z.boolean() };
const windowConfig = z.discriminatedUnion("mode", [
  z.object({ mode: z.literal("dev"), ...server }).strict(),
  z.object({ mode: z.literal("dff"), dffJson: jsonValue, connection: unitConnectionProps, ...server }).strict(),
  z.object({ mode: z.literal("configurable-dff"), dffJson: jsonValue, ...server }).strict(),
  z.object({ mode: z.literal("cfg"), cfgText: z.string(), connection: unitConnectionProps, ...server }).strict(),
  z.object({ mode: z.literal("configurable-cfg"), cfgText: z.string(), ...server }).strict(),
  z
    .object({
      mode: z.literal("velmora-configurator"),
      scp: z.string().nullable(),
      vaduCon: vaduConnectionProps.nullable(),
      extract: z.boolean(),
      ...server,
    })
    .strict(),
  z.object({ mode: z.literal("modbus-helper"), ...server }).strict(),
  z.object({ mode: z.literal("log"), connection: unitConnectionProps, ...server }).strict(),
]);
const modes = windowConfig.options.map((option) => option.shape.mode.value);

describe("generated IPC bindings", () => {
  it("describe exactly the JSON of each record", () => {
    assertSame<z.infer<typeof vaduAddr>, VaduAddr>(true);
    assertSame<z.infer<typeof vaduUnit>, VaduUnit>(true);
    assertSame<z.infer<typeof vaduConnectionProps>, VaduConnectionProps>(true);
    assertSame<z.infer<typeof unitConnectionProps>, UnitConnectionProps>(true);
    assertSame<z.infer<typeof windowConfig>, WindowConfig>(true);
  });

  it("name the arguments of each call and share the router's prefix", async () => {
    expect(JSON.stringify(ARGS_MAP)).toBe('{"get_dff_json":["file"],"get_startup_config":[],"open_log_dir":[]}');
    expect(COMMAND_PREFIX).toHaveLength(8);
    const calls: [string, Record<string, unknown>][] = [];
    const api = createApi(async (cmd, args) => {
      calls.push([cmd, args]);
      return cmd === "vadurpc:open_log_dir";
    });
    const opened: boolean = await api.open_log_dir();
    const tree: JsonValue = await api.get_dff_json("forms/a.dff");
    const config: WindowConfig = await api.get_startup_config();
    expect([opened, tree, config]).toEqual([true, false, false]);
    expect(calls).toEqual([
      ["vadurpc:open_log_dir", {}],
      ["vadurpc:get_dff_json", { file: "forms/a.dff" }],
      ["vadurpc:get_startup_config", {}],
    ]);
  });

  const samples = process.env.VADU_IPC_SAMPLES;
  it.skipIf(!samples)("parse the WindowConfig of every mode as the shell writes it", () => {
    const lines = readFileSync(samples!, "utf8")
      .split("\n")
      .filter((line) => line !== "");
    const parsed: WindowConfig[] = lines.map((line) => windowConfig.parse(JSON.parse(line)));
    expect(new Set(parsed.map((config) => config.mode))).toEqual(new Set(modes));
  });
});
