import type { ModelKey } from "../catalogue/models";
import type { DataPoint, DataPointTable, ParamSpec, Unit } from "./schema";

// The memory map of every module model: one table of data points per model, in table order
// (parameter ascending; within a parameter the highest bit first, whole words above bit 15).
// The damper modules' tables list their common entries first.

type FullParam = Extract<ParamSpec, { type: "fullParam" }>;
type PartialParam = Extract<ParamSpec, { type: "partialParam" }>;
type BitParam = Extract<ParamSpec, { type: "bit" }>;
type MultiParam = Extract<ParamSpec, { type: "multiParam" }>;
type Entry = readonly [string, DataPoint];

const W = true;
const RO = false;

const full = (param: number): FullParam => ({ type: "fullParam", param });
const field = (param: number, bit: number, bitLength: number): PartialParam => ({ type: "partialParam", param, bit, bitLength });
const bitOf = (param: number, bit: number): BitParam => ({ type: "bit", param, bit });
const words = (param: number, paramLength: number): MultiParam => ({ type: "multiParam", param, paramLength });

interface NumberOptions {
  unit?: Unit | null;
  defaultValue?: number;
  minValue?: number;
  maxValue?: number;
  scale?: number;
  offset?: number;
  override?: string;
  description?: string;
}

function numeric(
  type: "unsigned" | "signed",
  param: FullParam | PartialParam | MultiParam,
  vaduWritable: boolean,
  { unit = null, defaultValue = 0, ...rest }: NumberOptions,
): DataPoint {
  return { type, param, vaduWritable, defaultValue, unit, ...rest };
}

const unsigned = (param: FullParam | PartialParam | MultiParam, vaduWritable: boolean, options: NumberOptions = {}) =>
  numeric("unsigned", param, vaduWritable, options);
const signed = (param: FullParam | PartialParam | MultiParam, vaduWritable: boolean, options: NumberOptions = {}) =>
  numeric("signed", param, vaduWritable, options);
const flag = (param: number, bit: number, vaduWritable: boolean, defaultValue = false): DataPoint => ({
  type: "bool",
  param: bitOf(param, bit),
  vaduWritable,
  defaultValue,
});
const choice = (
  param: FullParam | PartialParam,
  vaduWritable: boolean,
  defaultValue: number,
  values: Record<string, number>,
): DataPoint => ({
  type: "enum",
  param,
  vaduWritable,
  defaultValue,
  values,
});
const text = (param: number, length: number, vaduWritable: boolean): DataPoint => ({
  type: "ansiString",
  param: words(param, length),
  vaduWritable,
  defaultValue: "",
});
const command = (param: number, value: number): DataPoint => ({ type: "specialFunction", param: full(param), vaduWritable: true, value });
const date = (param: number, vaduWritable: boolean): DataPoint => ({ type: "date", param: full(param), vaduWritable, defaultValue: 0 });
const time = (param: number, vaduWritable: boolean): DataPoint => ({ type: "time", param: full(param), vaduWritable, defaultValue: 0 });

/** Entries for the numbers first to last, in the order given (a descending range for bits of one word). */
function series(first: number, last: number, entry: (n: number) => Entry): Entry[] {
  const step = first <= last ? 1 : -1;
  const out: Entry[] = [];
  for (let n = first; n !== last + step; n += step) out.push(entry(n));
  return out;
}

const entry = (name: string, d: DataPoint): Entry => [name, d];

const table = (entries: readonly (Entry | false)[]): DataPointTable => Object.fromEntries(entries.filter((e): e is Entry => e !== false));

// Entries that many models share.

const reboot: Entry = ["reboot", command(0, 0xffff)];
const identificationBlink: Entry = ["identificationBlink", command(8, 0x0100)];
const baudrate: Entry = [
  "baudrate",
  choice(field(0, 8, 4), W, 7, { "300Bps": 3, "600Bps": 4, "1200Bps": 5, "2400Bps": 6, "4800Bps": 7, "9600Bps": 8, "19200Bps": 9 }),
];
const groupAddress = (bitLength = 8): Entry => ["groupAddress", unsigned(field(0, 0, bitLength), W, { maxValue: 63 })];
const stationAddress = (defaultValue: number, { bitLength = 8, minValue = 1 } = {}): Entry => [
  "stationAddress",
  unsigned(field(1, 8, bitLength), W, { defaultValue, minValue, maxValue: 63 }),
];
const groupAddressEnabled = (vaduWritable: boolean): Entry => ["groupAddressEnabled", flag(2, 11, vaduWritable, true)];
const watchdogTimeout = (scale?: number): Entry => [
  "watchdogTimeout",
  unsigned(field(3, 8, 8), W, { unit: "seconds", ...(scale === undefined ? {} : { scale }) }),
];
const identity: Entry[] = [
  ["plcName", text(256, 16, W)],
  ["moduleId", text(272, 16, W)],
  ["centralId", text(288, 16, W)],
];
/** Both damper-module families: data mode, address enable, status replies, variant, watchdog, debounce. */
const damperSettings = (variantDefault: number) => ({
  datamodeDisabled: ["datamodeDisabled", flag(0, 15, W)] as Entry,
  groupAddressEnabled: groupAddressEnabled(W),
  returnStatusOnCommandWrite: ["returnStatusOnCommandWrite", flag(2, 10, W)] as Entry,
  variant: ["variant", choice(field(2, 0, 2), W, variantDefault, { orla: 1, peva: 2 })] as Entry,
  watchdogTimeout: watchdogTimeout(),
  digitalInputDebounce: ["digitalInputDebounce", unsigned(field(3, 0, 8), W, { unit: "seconds", scale: 0.004, defaultValue: 25 })] as Entry,
});

/** 0 to 10 V over 0 to 4096. */
const voltScale = 0.0024414062;
const detectorScale = 0.00001;

// The gateway and the central unit.

const gateway = table([reboot, baudrate, stationAddress(63, { minValue: 63 })]);

const central = table([
  reboot,
  baudrate,
  stationAddress(60),
  ["ledError", flag(48, 2, RO)],
  ["ledAlarm", flag(48, 1, RO)],
  ["ledOk", flag(48, 0, RO)],
  ["digitalOutputCustom", flag(49, 3, RO)],
  ["digitalOutputVelmoraDetectorServiceAlarm", flag(49, 2, RO)],
  ["digitalOutputFireAlarm", flag(49, 1, RO)],
  ["digitalOutputSumAlarm", flag(49, 0, RO)],
  ["digitalInputFunctionTest", flag(50, 3, RO)],
  ["digitalInputCloseDampers", flag(50, 2, RO)],
  ["digitalInputResetExternalFire", flag(50, 1, RO)],
  ["digitalInputExternalFire", flag(50, 0, RO)],
  ["fireAlarmAmount", unsigned(full(80), RO)],
  ["silentAmount", unsigned(full(81), RO)],
  ["damperErrorAmount", unsigned(full(82), RO)],
  ["velmoraDetectorServiceAlarmAmount", unsigned(full(83), RO)],
  ["functionTestAmount", unsigned(full(84), RO)],
  ["isInServiceMode", flag(85, 1, RO)],
  ["exitServiceMode", flag(85, 0, W)],
  ["commandCloseAllDampers", flag(86, 3, W)],
  ["commandFunctionTestAllDamper", flag(86, 2, W)],
  ["resetAllVelmoraDetectorsFinished", flag(86, 1, RO)],
  ["commandResetAllVelmoraDetectors", flag(86, 0, W)],
]);

// The I/O modules. Their terminals lie where the project editor puts its default connections:
// outputs at word 8, inputs at word 9 (IOC: terminals at words 11 down to 8), relays at word 8
// above the outputs.

const shortedFlags = (param: number): Entry[] => series(4, 1, (n) => [`digitalOutput${n}Shorted`, flag(param, n - 1, RO)]);
const outputs = (count: number): Entry[] => series(count, 1, (n) => [`digitalOutput${n}`, flag(8, n - 1, W)]);
const inputs = (count: number): Entry[] => series(count, 1, (n) => [`digitalInput${n}`, flag(9, n - 1, RO)]);
const ioCounters = (first: number): Entry[] => series(1, 4, (n) => [`digitalIo${n}Counter`, unsigned(words(first + 2 * (n - 1), 2), W)]);

const ioA = table([
  reboot,
  baudrate,
  groupAddress(),
  stationAddress(59),
  ...outputs(4),
  ...inputs(4),
  ...shortedFlags(10),
  ...ioCounters(24),
  ...identity,
]);

const ioB = table([
  reboot,
  baudrate,
  stationAddress(59),
  ...outputs(7),
  ...inputs(14),
  ...shortedFlags(10),
  ...series(8, 13, (n): Entry => [`digitalInput${n}Counter`, unsigned(full(16 + n), W)]),
  ["digitalInput14Counter", unsigned(words(30, 2), W)],
  ...identity,
]);

/** Terminal n of the 64 (and its short-circuit flag): word 11 (15) holds 1 to 16, word 8 (12) holds 49 to 64. */
const ioC = table([
  reboot,
  baudrate,
  stationAddress(59),
  ...[3, 2, 1, 0].flatMap((w) => series(16 * w + 16, 16 * w + 1, (n): Entry => [`digitalIo${n}`, flag(11 - w, (n - 1) % 16, W)])),
  ...[3, 2, 1, 0].flatMap((w) =>
    series(16 * w + 16, 16 * w + 1, (n): Entry => [`digitalOutput${n}Shorted`, flag(15 - w, (n - 1) % 16, RO)]),
  ),
  ...identity,
]);

/** The analog channels 0 to 5 of the IOD, eight words each from word 64. */
const analogConfig = (channel: number): Entry[] => {
  const base = 64 + 8 * channel;
  return [
    [`analog${channel}ConfigHighThreshold`, unsigned(full(base), W, { defaultValue: 0xffff })],
    [`analog${channel}ConfigLowThreshold`, unsigned(full(base + 1), W)],
    [`analog${channel}ConfigFilterLength`, unsigned(full(base + 2), W, { defaultValue: 8, maxValue: 255 })],
    [`analog${channel}ConfigMean`, unsigned(full(base + 3), RO)],
    [`analog${channel}ConfigPP`, unsigned(full(base + 4), RO)],
  ];
};

const ioD = table([
  reboot,
  baudrate,
  groupAddress(6),
  stationAddress(59, { bitLength: 6 }),
  groupAddressEnabled(RO),
  watchdogTimeout(0.25),
  ["digitalInputDebounce", unsigned(field(3, 0, 8), W, { unit: "seconds", scale: 0.01, offset: 0.01, defaultValue: 4 })],
  ["interfaceControl", unsigned(full(4), W)],
  ["interface2Active", flag(5, 1, RO)],
  ["interface1Active", flag(5, 0, RO)],
  ...series(4, 1, (n): Entry => [`watchdogClearsRelay${n}`, flag(6, n + 3, W)]),
  ...series(4, 1, (n): Entry => [`watchdogClearsOutput${n}`, flag(6, n - 1, W)]),
  ...series(4, 1, (n): Entry => [`ledLevelRelay${n}Configuration`, unsigned(field(7, 2 * n + 6, 2), W, { maxValue: 3 })]),
  ...series(4, 1, (n): Entry => [`ledLevelIo${n}Configuration`, unsigned(field(7, 2 * n - 2, 2), W, { maxValue: 3 })]),
  identificationBlink,
  ...series(4, 1, (n): Entry => [`digitalOutputRelay${n}`, flag(8, n + 3, W)]),
  ...outputs(4),
  ["digitalInputAcPower", flag(9, 5, RO)],
  ["digitalInputKeyOK", flag(9, 4, RO)],
  ...inputs(4),
  ...series(4, 1, (n): Entry => [`digitalIo${n}OutputEnabled`, flag(10, n + 7, W)]),
  ...series(4, 1, (n): Entry => [`digitalInput${n}Latched`, flag(10, n + 3, RO)]),
  ...shortedFlags(10),
  ["supplyVoltage", unsigned(full(11), RO, { unit: "volt", scale: 0.001 })],
  ...series(4, 1, (n): Entry => [`plcMaskRelay${n}`, flag(12, n + 3, W)]),
  ...series(4, 1, (n): Entry => [`plcMaskOutput${n}`, flag(12, n - 1, W)]),
  ["plcProgramCounter", unsigned(full(13), RO)],
  ["plcTimerResolution", unsigned(full(14), W, { unit: "seconds", scale: 0.01, defaultValue: 100 })],
  ["plcRunControlStatus", unsigned(full(15), W)],
  ["plcFlagDateFlagSecond", flag(16, 8, RO)],
  ["plcFlagDateFlagMinute", flag(16, 7, RO)],
  ["plcFlagDateFlagHour", flag(16, 6, RO)],
  ["plcFlagWatchdog", flag(16, 5, RO)],
  ["plcFlagNoCom", flag(16, 4, RO)],
  ["plcFlagCom", flag(16, 3, RO)],
  ["plcFlagL", flag(16, 2, RO)],
  ["plcFlagC", flag(16, 1, RO)],
  ["plcFlagA", flag(16, 0, RO)],
  ["plcBank", unsigned(full(17), RO)],
  ["plcVack", unsigned(full(18), RO)],
  ["plcTimerT", unsigned(full(19), RO)],
  ["plcTimeMinutes", unsigned(full(20), RO)],
  ["plcTimeSeconds", unsigned(full(21), RO, { unit: "seconds" })],
  ["plcBreakpointActive", flag(22, 0, W)],
  ["plcBreakProgramCounter", unsigned(full(23), W)],
  ["interfaceBreakTime", unsigned(full(24), W, { unit: "seconds", scale: 0.1, defaultValue: 50 })],
  ["interfaceBreakDelay", unsigned(full(25), W, { unit: "seconds", scale: 0.1, defaultValue: 10 })],
  ["plcControlInvalidAddress", flag(26, 5, RO)],
  ["plcControlProgramWriteProtected", flag(26, 4, RO)],
  ["plcControlStatusIllegalEEAccess", flag(26, 3, RO)],
  ["plcControlStatusIllegalRamAccess", flag(26, 2, RO)],
  ["plcControlStatusIllegalInstruction", flag(26, 1, RO)],
  ["plcControlStatusInvalidTaskDefinition", flag(26, 0, RO)],
  ["statusFlagNoWatchdog", flag(32, 3, RO)],
  ["statusFlagLowSupplyPower", flag(32, 2, RO)],
  ["statusFlagPlcCoreStopped", flag(32, 1, RO)],
  ["statusFlagCommandRegisterNotServed", flag(32, 0, RO)],
  ...ioCounters(36),
  ...[0, 1, 2, 3, 4, 5].flatMap(analogConfig),
  ...identity,
  ["optionText", text(320, 16, RO)],
  ["plcVersionText", text(336, 16, RO)],
  // The event log's header.
  ["logVersion", unsigned(full(4096), RO)],
  ["logBufferStart", unsigned(full(4097), RO)],
  ["logBufferSize", unsigned(full(4098), RO)],
  ["logNextEntry", unsigned(full(4100), RO)],
  ["logOldestEntry", unsigned(full(4101), RO)],
  ["logLatestEntry", unsigned(full(4102), RO)],
  ["logResetDate", date(4103, RO)],
  ["logResetTime", time(4104, RO)],
  ["logWrapCounter", unsigned(full(4105), RO)],
  ["logResetMinMaxCommand", flag(4106, 3, W)],
  ["logResetCountersCommand", flag(4106, 2, W)],
  ["logResetCommand", flag(4106, 1, W)],
  ["logEnabled", flag(4106, 0, W, true)],
  ...series(1, 10, (n): Entry => [`systemString${n}`, text(12544 + 16 * (n - 1), 16, W)]),
  ["dfuCommand", unsigned(full(15104), W)],
  ["serialNumber", text(16368, 14, RO)],
  ["systemDate", date(16382, W)],
  ["systemTime", time(16383, W)],
]);

// The earlier damper modules.

function dmb(key: "DMB-1" | "DMB-2" | "DMB-3"): DataPointTable {
  const s = damperSettings(key === "DMB-2" ? 2 : 1);
  const analogOutput = (n: number): Entry => [
    `analogOutput${n}`,
    unsigned(full(5 + n), W, { unit: "volt", scale: voltScale, maxValue: 4096 }),
  ];
  return table([
    s.datamodeDisabled,
    baudrate,
    groupAddress(),
    stationAddress(62),
    s.groupAddressEnabled,
    s.returnStatusOnCommandWrite,
    s.variant,
    s.watchdogTimeout,
    s.digitalInputDebounce,
    analogOutput(1),
    key === "DMB-2" && analogOutput(2),
    ...identity,
  ]);
}

// The damper modules.

type DmaKey = Extract<ModelKey, `DMA-${string}`>;

function dma(key: DmaKey): DataPointTable {
  const is = (...keys: DmaKey[]) => keys.includes(key);
  const twoDampers = key.startsWith("DMA-0");
  const detector = key !== "DMA-1_015";
  const timer = key === "DMA-1_015";
  const temperature = is("DMA-0_004", "DMA-1_004");
  const s = damperSettings(twoDampers ? 2 : 1);
  const analogOutputDamper = (n: number): Entry => [
    `analogOutputDamper${n}`,
    unsigned(full(5 + n), W, { unit: "volt", scale: voltScale, defaultValue: 4096, maxValue: 4096, override: `analogOutput${n}` }),
  ];
  const detectorLevel = (name: string, param: number, defaultValue: number): Entry => [
    name,
    unsigned(full(param), W, { unit: "ampere", scale: detectorScale, defaultValue }),
  ];
  const analogInput = (name: string, param: number): Entry => [name, unsigned(full(param), RO, { unit: "volt", scale: voltScale })];
  return table([
    reboot,
    s.datamodeDisabled,
    baudrate,
    groupAddress(),
    stationAddress(62),
    s.groupAddressEnabled,
    s.returnStatusOnCommandWrite,
    s.variant,
    s.watchdogTimeout,
    s.digitalInputDebounce,
    identificationBlink,
    ...identity,

    timer && entry("analogInputType", choice(field(4, 7, 7), W, 2, { "0To10Volt": 2, "2To10Volt": 8 })),
    timer && entry("damper1TwoVoltStart", flag(4, 6, W)),
    timer && entry("damper1Shorted", flag(4, 5, RO)),
    timer && entry("damperShortProtectionDisabled", flag(4, 4, W)),
    timer && entry("buttonActivated", flag(4, 3, RO)),
    timer && entry("openDampersFully", flag(4, 2, W)),
    analogOutputDamper(1),
    twoDampers && analogOutputDamper(2),
    timer && entry("timerSwitchesDamper1PositionFrom", unsigned(full(9), W, { unit: "percent", maxValue: 100 })),
    timer && entry("timerSwitchesDamper1PositionTo", unsigned(full(10), W, { unit: "percent", defaultValue: 100, maxValue: 100 })),
    timer && entry("timerTimeRemaining", unsigned(full(11), RO, { unit: "seconds", scale: 60 })),
    detector && detectorLevel("velmoraDetectorErrorLevel", 12, 400),
    detector && detectorLevel("velmoraDetectorServiceLevel", 13, 1600),
    detector && detectorLevel("velmoraDetectorFireLevel", 14, 3000),
    temperature && entry("overTemperatureLevel", unsigned(full(15), W, { unit: "celsius", scale: 0.1, defaultValue: 700 })),

    // Status word.
    detector && entry("statusFlagVelmoraDetectorCableBreak", flag(32, 15, RO)),
    detector && entry("statusFlagVelmoraDetectorService", flag(32, 14, RO)),
    detector && entry("statusFlagVelmoraDetected", flag(32, 13, RO)),
    detector && entry("statusFlagVelmoraDetectorStandBy", flag(32, 12, RO)),
    twoDampers && entry("statusFlagDamper2Open", flag(32, 11, RO)),
    twoDampers && entry("statusFlagDamper2Closed", flag(32, 10, RO)),
    ["statusFlagDamper1Open", flag(32, 9, RO)],
    ["statusFlagDamper1Closed", flag(32, 8, RO)],
    temperature && entry("statusFlagOverTemperature", flag(32, 7, RO)),
    key === "DMA-1_022" && entry("statusFlagButtonActivated", flag(32, 7, RO)),
    twoDampers && entry("statusFlagDamperErrorSum", flag(32, 6, RO)),
    twoDampers && entry("statusFlagDamper2Error", flag(32, 5, RO)),
    ["statusFlagFunctionTest", flag(32, 4, RO)],
    ["statusFlagDamper1Error", flag(32, 3, RO)],
    detector && entry("statusFlagVelmoraDetectorPreviousCableBreak", flag(32, 2, W)),
    timer && entry("statusFlagTimerActive", flag(32, 2, RO)),
    ["statusFlagFire", flag(32, 1, RO)],
    ["statusFlagStandBy", flag(32, 0, RO)],

    ["functionTestInterval", unsigned(full(35), W, { unit: "seconds", scale: 3600, defaultValue: 48 })],
    ["maxDamperClosingTime", unsigned(full(36), W, { unit: "seconds", scale: 0.0625, defaultValue: 640 })],
    ["functionTestTimeRemaining", unsigned(full(41), RO, { unit: "seconds", scale: 3600 })],
    ["maxDamperOpeningTime", unsigned(full(42), W, { unit: "seconds", scale: 0.0625, defaultValue: 2880 })],

    // Command word.
    timer && entry("commandSetRelay", flag(44, 5, W)),
    ["commandRunFunctionTest", flag(44, 4, W)],
    ["commandCloseDamper", flag(44, 3, W)],
    detector && entry("commandResetVelmoraDetector", flag(44, 2, W)),
    ["commandExternalFire", flag(44, 1, W)],
    ["commandForceOpenDamper", flag(44, 0, W)],

    // Timer settings.
    timer && entry("startTimerOnBoot", flag(46, 5, W)),
    timer && entry("timerControlsRelay", flag(46, 4, W)),
    timer && entry("timerSwitchesDamper1Position", flag(46, 3, W)),
    timer && entry("timerOpensDamper", flag(46, 2, W)),
    timer && entry("timerClosesDamper", flag(46, 1, W)),
    timer && entry("regulateDamper1Locally", flag(46, 0, W)),

    // Running values.
    ["currentVelmoraDetectorValue", unsigned(full(55), RO, { unit: "ampere", scale: detectorScale })],
    temperature && entry("currentTemperature", signed(full(56), RO, { unit: "celsius", scale: 0.1 })),
    is("DMA-0_109", "DMA-1_015", "DMA-1_109") && analogInput("analogInput", 57),
    is("DMA-0_108", "DMA-1_108") && analogInput("analogInput1", 57),
    is("DMA-0_108", "DMA-1_108") && analogInput("analogInput2", 58),
    key === "DMA-1_021" && entry("currentPressure", signed(full(57), RO, { unit: "pascal" })),
    key === "DMA-1_021" && entry("pressureSetpoint", unsigned(full(58), W, { unit: "pascal", defaultValue: 50 })),
    key === "DMA-1_021" && entry("integrationTime", unsigned(full(59), W, { unit: "seconds", defaultValue: 10 })),
    key === "DMA-1_021" && entry("pBand", unsigned(full(60), W, { unit: "pascal", defaultValue: 100, minValue: 20, maxValue: 400 })),
  ]);
}

/** The data points of every model, by name in table order. */
export const dataPointTables: Readonly<Record<ModelKey, DataPointTable>> = {
  GTW: gateway,
  CTR: central,
  IOA: ioA,
  IOB: ioB,
  IOC: ioC,
  IOD: ioD,
  "DMB-1": dmb("DMB-1"),
  "DMB-2": dmb("DMB-2"),
  "DMB-3": dmb("DMB-3"),
  "DMA-0_004": dma("DMA-0_004"),
  "DMA-0_108": dma("DMA-0_108"),
  "DMA-0_109": dma("DMA-0_109"),
  "DMA-1_004": dma("DMA-1_004"),
  "DMA-1_015": dma("DMA-1_015"),
  "DMA-1_021": dma("DMA-1_021"),
  "DMA-1_022": dma("DMA-1_022"),
  "DMA-1_108": dma("DMA-1_108"),
  "DMA-1_109": dma("DMA-1_109"),
};
