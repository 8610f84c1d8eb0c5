import { describe, expect, it } from "vitest";
import { damperModelKeys, modelKeys, moduleModels, type ModelKey } from "../catalogue/models";
import { dataPointMask, dataPointNames, dataPointParams, dataPointsAt, getDataPoint } from "./operations";
import { moduleDefinitionSchema, type DataPoint } from "./schema";
import { dataPointTables } from "./tables";

const dma = modelKeys.filter((k) => k.startsWith("DMA"));
const dmb: ModelKey[] = ["DMB-1", "DMB-2", "DMB-3"];
const io: ModelKey[] = ["IOA", "IOB", "IOC", "IOD"];
const range = (prefix: string, first: number, last: number, suffix = "") =>
  Array.from({ length: last - first + 1 }, (_, i) => `${prefix}${first + i}${suffix}`);

/** Which models have which names. */
const groups: [ModelKey[], string[]][] = [
  [[...modelKeys], ["baudrate", "stationAddress"]],
  [modelKeys.filter((k) => k !== "GTW" && k !== "CTR"), ["plcName", "moduleId", "centralId"]],
  [modelKeys.filter((k) => !k.startsWith("DMB")), ["reboot"]],
  [["IOA", "IOD", ...dmb, ...dma], ["groupAddress"]],
  [
    ["IOD", ...dmb, ...dma],
    ["groupAddressEnabled", "watchdogTimeout", "digitalInputDebounce"],
  ],
  [
    [...dmb, ...dma],
    ["datamodeDisabled", "returnStatusOnCommandWrite", "variant"],
  ],
  [["IOD", ...dma], ["identificationBlink"]],
  [
    dma,
    [
      "analogOutputDamper1",
      "statusFlagDamper1Open",
      "statusFlagDamper1Closed",
      "statusFlagFunctionTest",
      "statusFlagDamper1Error",
      "statusFlagFire",
      "statusFlagStandBy",
      "functionTestInterval",
      "maxDamperClosingTime",
      "functionTestTimeRemaining",
      "maxDamperOpeningTime",
      "commandRunFunctionTest",
      "commandCloseDamper",
      "commandExternalFire",
      "commandForceOpenDamper",
      "currentVelmoraDetectorValue",
    ],
  ],
  [
    dma.filter((k) => k !== "DMA-1_015"),
    [
      "velmoraDetectorErrorLevel",
      "velmoraDetectorServiceLevel",
      "velmoraDetectorFireLevel",
      "statusFlagVelmoraDetectorCableBreak",
      "statusFlagVelmoraDetectorService",
      "statusFlagVelmoraDetected",
      "statusFlagVelmoraDetectorStandBy",
      "statusFlagVelmoraDetectorPreviousCableBreak",
      "commandResetVelmoraDetector",
    ],
  ],
  [io, range("digitalOutput", 1, 4, "Shorted")],
  [
    ["IOA", "IOB", "IOD"],
    [...range("digitalOutput", 1, 4), ...range("digitalInput", 1, 4)],
  ],
  [dmb, ["analogOutput1"]],
  [
    ["DMA-0_004", "DMA-0_108", "DMA-0_109"],
    ["analogOutputDamper2", "statusFlagDamper2Open", "statusFlagDamper2Closed", "statusFlagDamperErrorSum", "statusFlagDamper2Error"],
  ],
  [["DMA-0_109", "DMA-1_015", "DMA-1_109"], ["analogInput"]],
  [["IOA", "IOD"], range("digitalIo", 1, 4, "Counter")],
  [
    ["DMA-0_004", "DMA-1_004"],
    ["overTemperatureLevel", "statusFlagOverTemperature", "currentTemperature"],
  ],
  [
    ["DMA-0_108", "DMA-1_108"],
    ["analogInput1", "analogInput2"],
  ],
  [
    ["CTR"],
    [
      "ledError",
      "ledAlarm",
      "ledOk",
      "digitalOutputCustom",
      "digitalOutputVelmoraDetectorServiceAlarm",
      "digitalOutputFireAlarm",
      "digitalOutputSumAlarm",
      "digitalInputFunctionTest",
      "digitalInputCloseDampers",
      "digitalInputResetExternalFire",
      "digitalInputExternalFire",
      "fireAlarmAmount",
      "silentAmount",
      "damperErrorAmount",
      "velmoraDetectorServiceAlarmAmount",
      "functionTestAmount",
      "isInServiceMode",
      "exitServiceMode",
      "commandCloseAllDampers",
      "commandFunctionTestAllDamper",
      "resetAllVelmoraDetectorsFinished",
      "commandResetAllVelmoraDetectors",
    ],
  ],
  [["IOB"], [...range("digitalOutput", 5, 7), ...range("digitalInput", 5, 14), ...range("digitalInput", 8, 14, "Counter")]],
  [["IOC"], [...range("digitalIo", 1, 64), ...range("digitalOutput", 5, 64, "Shorted")]],
  [
    ["IOD"],
    [
      "interfaceControl",
      "interface1Active",
      "interface2Active",
      ...range("watchdogClearsRelay", 1, 4),
      ...range("watchdogClearsOutput", 1, 4),
      ...range("ledLevelRelay", 1, 4, "Configuration"),
      ...range("ledLevelIo", 1, 4, "Configuration"),
      ...range("digitalOutputRelay", 1, 4),
      "digitalInputKeyOK",
      "digitalInputAcPower",
      ...range("digitalIo", 1, 4, "OutputEnabled"),
      ...range("digitalInput", 1, 4, "Latched"),
      "supplyVoltage",
      ...range("plcMaskRelay", 1, 4),
      ...range("plcMaskOutput", 1, 4),
      "plcProgramCounter",
      "plcTimerResolution",
      "plcRunControlStatus",
      "plcFlagDateFlagSecond",
      "plcFlagDateFlagMinute",
      "plcFlagDateFlagHour",
      "plcFlagWatchdog",
      "plcFlagNoCom",
      "plcFlagCom",
      "plcFlagL",
      "plcFlagC",
      "plcFlagA",
      "plcBank",
      "plcVack",
      "plcTimerT",
      "plcTimeMinutes",
      "plcTimeSeconds",
      "plcBreakpointActive",
      "plcBreakProgramCounter",
      "interfaceBreakTime",
      "interfaceBreakDelay",
      "plcControlInvalidAddress",
      "plcControlProgramWriteProtected",
      "plcControlStatusIllegalEEAccess",
      "plcControlStatusIllegalRamAccess",
      "plcControlStatusIllegalInstruction",
      "plcControlStatusInvalidTaskDefinition",
      "statusFlagNoWatchdog",
      "statusFlagLowSupplyPower",
      "statusFlagPlcCoreStopped",
      "statusFlagCommandRegisterNotServed",
      "optionText",
      "plcVersionText",
      "logVersion",
      "logBufferStart",
      "logBufferSize",
      "logNextEntry",
      "logOldestEntry",
      "logLatestEntry",
      "logResetDate",
      "logResetTime",
      "logWrapCounter",
      "logResetCommand",
      "logResetCountersCommand",
      "logResetMinMaxCommand",
      "logEnabled",
      ...["HighThreshold", "LowThreshold", "FilterLength", "Mean", "PP"].flatMap((s) => range("analog", 0, 5, `Config${s}`)),
      ...range("systemString", 1, 10),
      "dfuCommand",
      "serialNumber",
      "systemDate",
      "systemTime",
    ],
  ],
  [["DMB-2"], ["analogOutput2"]],
  [
    ["DMA-1_015"],
    [
      "analogInputType",
      "damper1TwoVoltStart",
      "damper1Shorted",
      "damperShortProtectionDisabled",
      "buttonActivated",
      "openDampersFully",
      "timerSwitchesDamper1PositionFrom",
      "timerSwitchesDamper1PositionTo",
      "timerTimeRemaining",
      "statusFlagTimerActive",
      "commandSetRelay",
      "startTimerOnBoot",
      "timerControlsRelay",
      "timerSwitchesDamper1Position",
      "timerOpensDamper",
      "timerClosesDamper",
      "regulateDamper1Locally",
    ],
  ],
  [["DMA-1_021"], ["currentPressure", "pressureSetpoint", "integrationTime", "pBand"]],
  [["DMA-1_022"], ["statusFlagButtonActivated"]],
];

const dmaCommon = [
  "reboot",
  "datamodeDisabled",
  "baudrate",
  "groupAddress",
  "stationAddress",
  "groupAddressEnabled",
  "returnStatusOnCommandWrite",
  "variant",
  "watchdogTimeout",
  "digitalInputDebounce",
  "identificationBlink",
  "plcName",
  "moduleId",
  "centralId",
];

/** A data point's place in table order: its parameter, then its highest bit (whole words above bit 15). */
function place(d: DataPoint): [number, number] {
  const p = d.param;
  const top = p.type === "bit" ? p.bit : p.type === "partialParam" ? p.bit + p.bitLength - 1 : 16;
  return [p.param, top];
}

describe("the data-point tables", () => {
  it("pass the module definition schema unchanged", () => {
    for (const model of modelKeys) {
      const definition = { ramSize: 0, eepromSize: 0, schemaVersion: "vaduV1", dataPoints: dataPointTables[model] };
      const parsed = moduleDefinitionSchema.safeParse(definition);
      expect(parsed.error, model).toBeUndefined();
      expect(parsed.data, model).toEqual(definition);
    }
  });

  it("have the entry counts and the names of every model", () => {
    const counts = Object.fromEntries(modelKeys.map((k) => [k, dataPointNames(k).length]));
    expect(counts).toEqual({
      GTW: 3,
      CTR: 25,
      IOA: 23,
      IOB: 38,
      IOC: 134,
      IOD: 159,
      "DMB-1": 13,
      "DMB-2": 14,
      "DMB-3": 13,
      "DMA-0_004": 47,
      "DMA-0_108": 46,
      "DMA-0_109": 45,
      "DMA-1_004": 42,
      "DMA-1_015": 48,
      "DMA-1_021": 43,
      "DMA-1_022": 40,
      "DMA-1_108": 41,
      "DMA-1_109": 40,
    });
    expect(Object.values(counts).reduce((a, b) => a + b)).toBe(814);
    for (const model of modelKeys) {
      const expected = groups.filter(([models]) => models.includes(model)).flatMap(([, names]) => names);
      expect([...dataPointNames(model)].sort(), model).toEqual([...expected].sort());
    }
    expect(new Set(modelKeys.flatMap(dataPointNames)).size).toBe(388);
  });

  it("keep table order, the damper modules' common entries first", () => {
    for (const model of modelKeys) {
      let names = dataPointNames(model);
      if (model.startsWith("DMA")) {
        expect(names.slice(0, 14), model).toEqual(dmaCommon);
        names = names.slice(14);
      }
      const places = names.map((n) => place(getDataPoint(model, n)));
      const misplaced = names.filter(
        (_, i) =>
          i > 0 && (places[i]![0] < places[i - 1]![0] || (places[i]![0] === places[i - 1]![0] && places[i]![1] > places[i - 1]![1])),
      );
      expect(misplaced, model).toEqual([]);
    }
  });

  it("never let two data points share a bit, except for command words", () => {
    const clashes: string[] = [];
    for (const model of modelKeys) {
      const used = new Map<number, number>();
      for (const [name, d] of Object.entries(dataPointTables[model])) {
        if (d.type === "specialFunction") continue;
        for (const p of dataPointParams(d)) {
          const mask = dataPointMask(p, d);
          if ((used.get(p) ?? 0) & mask) clashes.push(`${model} ${name} at ${p}`);
          used.set(p, (used.get(p) ?? 0) | mask);
        }
      }
    }
    expect(clashes).toEqual([]);
  });

  it("put the I/O terminals where the project editor's default connections expect them", () => {
    // [kind, parameter, bit] per terminal, in the default-connection order of each model.
    for (const model of io) {
      const c = moduleModels[model].io!;
      const terminals: [string, number, number][] = [
        ...Array.from({ length: c.relays }, (_, i): [string, number, number] => ["relay", 8, i + 4]),
        ...Array.from({ length: c.outputs }, (_, i): [string, number, number] => ["output", 8, i]),
        ...Array.from({ length: c.inputs }, (_, i): [string, number, number] => ["input", 9, i]),
        ...Array.from({ length: c.selectable }, (_, i): [string, number, number][] =>
          model === "IOC"
            ? [["io", 11 - Math.floor(i / 16), i % 16]]
            : [
                ["input", 9, i % 16],
                ["output", 8, i % 16],
              ],
        ).flat(),
      ];
      const kinds = { relay: /^digitalOutputRelay\d+$/, output: /^digitalOutput\d+$/, input: /^digitalInput\d+$/, io: /^digitalIo\d+$/ };
      for (const [kind, param, bit] of terminals) {
        const names = dataPointsAt(param, model, 1 << bit);
        expect(
          names.filter((n) => kinds[kind as keyof typeof kinds].test(n)),
          `${model} ${kind} at ${param}/${bit}`,
        ).toHaveLength(1);
      }
    }
    const digital = /^digital(Input|Output|OutputRelay|Io)\d+$/;
    expect(damperModelKeys.flatMap(dataPointNames).filter((n) => digital.test(n))).toEqual([]);
  });

  it("hold the fixed entries", () => {
    const at = (model: ModelKey, name: string) => getDataPoint(model, name);
    for (const model of modelKeys) {
      const names = dataPointNames(model);
      expect(at(model, "baudrate")).toEqual({
        type: "enum",
        param: { type: "partialParam", param: 0, bit: 8, bitLength: 4 },
        vaduWritable: true,
        defaultValue: 7,
        values: { "300Bps": 3, "600Bps": 4, "1200Bps": 5, "2400Bps": 6, "4800Bps": 7, "9600Bps": 8, "19200Bps": 9 },
      });
      if (names.includes("reboot"))
        expect(at(model, "reboot")).toEqual({
          type: "specialFunction",
          param: { type: "fullParam", param: 0 },
          vaduWritable: true,
          value: 65535,
        });
      if (names.includes("identificationBlink"))
        expect(at(model, "identificationBlink")).toMatchObject({ type: "specialFunction", param: { param: 8 }, value: 256 });
      const station = at(model, "stationAddress");
      const bits = model === "IOD" ? 6 : 8;
      expect(station).toMatchObject({
        type: "unsigned",
        param: { type: "partialParam", param: 1, bit: 8, bitLength: bits },
        maxValue: 63,
        vaduWritable: true,
      });
      const stationDefault = model === "GTW" ? 63 : model === "CTR" ? 60 : io.includes(model) ? 59 : 62;
      expect([station.type === "unsigned" && station.minValue, station.type === "unsigned" && station.defaultValue]).toEqual([
        model === "GTW" ? 63 : 1,
        stationDefault,
      ]);
      if (names.includes("groupAddress")) {
        expect(at(model, "groupAddress")).toMatchObject({
          type: "unsigned",
          param: { param: 0, bit: 0, bitLength: bits },
          maxValue: 63,
          defaultValue: 0,
          unit: null,
        });
      }
      for (const [name, param] of [
        ["plcName", 256],
        ["moduleId", 272],
        ["centralId", 288],
      ] as const) {
        if (names.includes(name))
          expect(at(model, name)).toEqual({
            type: "ansiString",
            param: { type: "multiParam", param, paramLength: 16 },
            vaduWritable: true,
            defaultValue: "",
          });
      }
    }
    for (const model of [...dmb, ...dma]) {
      const twoDampers = ["DMA-0_004", "DMA-0_108", "DMA-0_109", "DMB-2"].includes(model);
      expect(at(model, "variant")).toMatchObject({
        type: "enum",
        param: { param: 2, bit: 0, bitLength: 2 },
        values: { orla: 1, peva: 2 },
        defaultValue: twoDampers ? 2 : 1,
      });
      expect(at(model, "groupAddressEnabled")).toMatchObject({ param: { param: 2, bit: 11 }, vaduWritable: true, defaultValue: true });
      expect(at(model, "digitalInputDebounce")).toMatchObject({ param: { param: 3, bit: 0, bitLength: 8 }, unit: "seconds", scale: 0.004 });
      expect(at(model, "watchdogTimeout")).not.toHaveProperty("scale");
    }
    expect(at("IOD", "groupAddressEnabled").vaduWritable).toBe(false);
    expect(at("IOD", "watchdogTimeout")).toMatchObject({ param: { param: 3, bit: 8, bitLength: 8 }, unit: "seconds", scale: 0.25 });
    expect(at("IOD", "digitalInputDebounce")).toMatchObject({ scale: 0.01, offset: 0.01 });
    expect(at("DMA-0_108", "analogOutputDamper2")).toMatchObject({
      param: { param: 7 },
      scale: 0.0024414062,
      unit: "volt",
      defaultValue: 4096,
      maxValue: 4096,
      override: "analogOutput2",
    });
    expect(at("DMB-2", "analogOutput2")).toEqual({
      type: "unsigned",
      param: { type: "fullParam", param: 7 },
      vaduWritable: true,
      defaultValue: 0,
      unit: "volt",
      scale: 0.0024414062,
      maxValue: 4096,
    });
    expect(
      ["velmoraDetectorErrorLevel", "velmoraDetectorServiceLevel", "velmoraDetectorFireLevel"].map((n) => at("DMA-1_109", n)),
    ).toMatchObject([
      { param: { param: 12 }, scale: 0.00001, unit: "ampere", defaultValue: 400 },
      { param: { param: 13 }, defaultValue: 1600 },
      { param: { param: 14 }, defaultValue: 3000 },
    ]);
    // The status word of the damper modules, with the flags that some models have in other places.
    const flags = (model: ModelKey) =>
      dataPointsAt(32, model).map((n) => [n, (at(model, n).param as { bit: number }).bit, at(model, n).vaduWritable]);
    expect(flags("DMA-0_004")).toEqual([
      ["statusFlagVelmoraDetectorCableBreak", 15, false],
      ["statusFlagVelmoraDetectorService", 14, false],
      ["statusFlagVelmoraDetected", 13, false],
      ["statusFlagVelmoraDetectorStandBy", 12, false],
      ["statusFlagDamper2Open", 11, false],
      ["statusFlagDamper2Closed", 10, false],
      ["statusFlagDamper1Open", 9, false],
      ["statusFlagDamper1Closed", 8, false],
      ["statusFlagOverTemperature", 7, false],
      ["statusFlagDamperErrorSum", 6, false],
      ["statusFlagDamper2Error", 5, false],
      ["statusFlagFunctionTest", 4, false],
      ["statusFlagDamper1Error", 3, false],
      ["statusFlagVelmoraDetectorPreviousCableBreak", 2, true],
      ["statusFlagFire", 1, false],
      ["statusFlagStandBy", 0, false],
    ]);
    expect(flags("DMA-1_015").find(([, bit]) => bit === 2)).toEqual(["statusFlagTimerActive", 2, false]);
    expect(dataPointsAt(44, "DMA-1_015")).toEqual([
      "commandSetRelay",
      "commandRunFunctionTest",
      "commandCloseDamper",
      "commandExternalFire",
      "commandForceOpenDamper",
    ]);
    expect(dataPointsAt(44, "DMA-0_004", 1 << 2)).toEqual(["commandResetVelmoraDetector"]);
    expect(
      ["functionTestInterval", "functionTestTimeRemaining", "maxDamperClosingTime", "maxDamperOpeningTime"].map((n) => at("DMA-1_021", n)),
    ).toMatchObject([
      { param: { param: 35 }, scale: 3600, unit: "seconds", defaultValue: 48, vaduWritable: true },
      { param: { param: 41 }, scale: 3600, unit: "seconds", vaduWritable: false },
      { param: { param: 36 }, scale: 0.0625, defaultValue: 640, vaduWritable: true },
      { param: { param: 42 }, scale: 0.0625, defaultValue: 2880, vaduWritable: true },
    ]);
    expect(at("DMA-0_004", "currentTemperature")).toMatchObject({
      type: "signed",
      param: { type: "fullParam", param: 56 },
      scale: 0.1,
      unit: "celsius",
      vaduWritable: false,
    });
    expect(at("DMA-1_015", "analogInputType")).toMatchObject({
      param: { param: 4, bit: 7, bitLength: 7 },
      values: { "0To10Volt": 2, "2To10Volt": 8 },
      defaultValue: 2,
    });
    expect(range("digitalIo", 1, 4, "Counter").map((n) => dataPointParams(at("IOD", n))[0])).toEqual([36, 38, 40, 42]);
    expect(range("digitalIo", 1, 4, "Counter").map((n) => at("IOA", n).param)).toEqual(
      [24, 26, 28, 30].map((param) => ({ type: "multiParam", param, paramLength: 2 })),
    );
    expect(range("digitalInput", 8, 14, "Counter").map((n) => at("IOB", n).param)).toEqual([
      ...[24, 25, 26, 27, 28, 29].map((param) => ({ type: "fullParam", param })),
      { type: "multiParam", param: 30, paramLength: 2 },
    ]);
    expect([1, 16, 17, 48, 49, 64].map((n) => at("IOC", `digitalIo${n}`).param)).toEqual(
      [
        [11, 0],
        [11, 15],
        [10, 0],
        [9, 15],
        [8, 0],
        [8, 15],
      ].map(([param, bit]) => ({ type: "bit", param, bit })),
    );
    expect(dataPointsAt(80, "CTR").concat(dataPointsAt(84, "CTR"))).toEqual(["fireAlarmAmount", "functionTestAmount"]);
    expect(["logResetDate", "logResetTime", "logEnabled"].map((n) => at("IOD", n))).toMatchObject([
      { type: "date", param: { param: 4103 }, vaduWritable: false },
      { type: "time", param: { param: 4104 }, vaduWritable: false },
      { type: "bool", param: { param: 4106, bit: 0 }, vaduWritable: true, defaultValue: true },
    ]);
    expect([at("IOD", "systemString1").param, at("IOD", "systemString10").param, at("IOD", "serialNumber").param]).toEqual([
      { type: "multiParam", param: 12544, paramLength: 16 },
      { type: "multiParam", param: 12688, paramLength: 16 },
      { type: "multiParam", param: 16368, paramLength: 14 },
    ]);
    expect(
      ["systemDate", "systemTime", "dfuCommand"].map((n) => [
        at("IOD", n).type,
        dataPointParams(at("IOD", n))[0],
        at("IOD", n).vaduWritable,
      ]),
    ).toEqual([
      ["date", 16382, true],
      ["time", 16383, true],
      ["unsigned", 15104, true],
    ]);
  });
});
