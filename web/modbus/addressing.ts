import { range } from "../util/range";
import { isDamperModel, type ModelKey } from "../catalogue/models";
import { dataPointNames, dataPointParams, findDataPoint, getDataPoint, type DataPoint } from "../datapoints";

// Modbus addressing of the VADU values: unit IDs, registers, coils, bits and function codes,
// as a building's control system reaches them through the central unit or the gateway.

export type CentralUnit = "CTR" | "GTW";
export type ValueFormat = "register" | "coil";
export type AddressBase = 0 | 1;

/** The Modbus unit ID of a module; nothing without both group and station. */
export function modbusSlaveAddress(address: { group?: number; station?: number }): number | undefined {
  const { group, station } = address;
  if (group === undefined || station === undefined) return undefined;
  return group === 0 ? station : (group - 60) * 64 + station;
}

const numbered = (prefix: string, from: number, to: number, suffix = "") => range(from, to + 1).map((n) => `${prefix}${n}${suffix}`);

export const modbusCategories = {
  statusBits: [
    "statusFlagStandBy",
    "statusFlagFire",
    "statusFlagVelmoraDetectorPreviousCableBreak",
    "statusFlagDamper1Error",
    "statusFlagFunctionTest",
    "statusFlagDamper2Error",
    "statusFlagDamperErrorSum",
    "statusFlagOverTemperature",
    "statusFlagDamper1Closed",
    "statusFlagDamper1Open",
    "statusFlagDamper2Closed",
    "statusFlagDamper2Open",
    "statusFlagVelmoraDetectorStandBy",
    "statusFlagVelmoraDetected",
    "statusFlagVelmoraDetectorService",
    "statusFlagVelmoraDetectorCableBreak",
    "statusFlagTimerActive",
    "statusFlagButtonActivated",
  ],
  commandBits: [
    "commandForceOpenDamper",
    "commandExternalFire",
    "commandResetVelmoraDetector",
    "commandCloseDamper",
    "commandRunFunctionTest",
    "commandSetRelay",
  ],
  runningValues: [
    "currentTemperature",
    "currentPressure",
    "currentVelmoraDetectorValue",
    "functionTestTimeRemaining",
    "analogInput",
    "analogInput1",
    "analogInput2",
    "timerTimeRemaining",
    "buttonActivated",
    "pressureSetpoint",
    "integrationTime",
    "pBand",
  ],
  analogOutputs: ["analogOutputDamper1", "analogOutputDamper2", "analogOutput1", "analogOutput2"],
  fireCellCommands: ["fireCellCloseDampers", "fireCellSetFire", "fireCellRunFunctionTest"],
  fireCellStatus: ["fireCellFireStatus", "fireCellFunctionTestStatus", "fireCellSumAlarm"],
  ctrIO: [
    "digitalInputExternalFire",
    "digitalInputResetExternalFire",
    "digitalInputCloseDampers",
    "digitalInputFunctionTest",
    "digitalOutputSumAlarm",
    "digitalOutputFireAlarm",
    "digitalOutputCustom",
    "digitalOutputVelmoraDetectorServiceAlarm",
    "ledOk",
    "ledAlarm",
    "ledError",
  ],
  globalActions: [
    "commandCloseAllDampers",
    "commandFunctionTestAllDamper",
    "commandResetAllVelmoraDetectors",
    "resetAllVelmoraDetectorsFinished",
  ],
  serviceMode: ["isInServiceMode", "exitServiceMode"],
  busStatus: ["fireAlarmAmount", "silentAmount", "damperErrorAmount", "velmoraDetectorServiceAlarmAmount", "functionTestAmount"],
  digitalIO: numbered("digitalIo", 1, 64),
  digitalInputs: numbered("digitalInput", 1, 14),
  digitalOutputs: [
    ...numbered("digitalOutput", 1, 7),
    ...numbered("digitalOutputRelay", 1, 4),
    ...numbered("digitalOutput", 1, 64, "Shorted"),
  ],
  counters: [...numbered("digitalIo", 1, 4, "Counter"), ...numbered("digitalInput", 8, 14, "Counter")],
} as const satisfies Record<string, readonly string[]>;

export type ModbusCategory = keyof typeof modbusCategories;
const categoryOrder = Object.keys(modbusCategories) as ModbusCategory[];

export const categoryOf = (name: string): ModbusCategory | undefined =>
  categoryOrder.find((c) => (modbusCategories[c] as readonly string[]).includes(name));

export const fireCellDataPoints = {
  fireCellCloseDampers: { param: 40, writable: true },
  fireCellSetFire: { param: 162, writable: true },
  fireCellRunFunctionTest: { param: 176, writable: true },
  fireCellFireStatus: { param: 169, writable: false },
  fireCellFunctionTestStatus: { param: 190, writable: false },
  fireCellSumAlarm: { param: 183, writable: false },
} as const;

export type FireCellName = keyof typeof fireCellDataPoints;
export const isFireCellName = (name: string): name is FireCellName => Object.hasOwn(fireCellDataPoints, name);

export const centralHiddenCommands = ["commandCloseDamper", "commandForceOpenDamper", "commandExternalFire"];

/** The categories shown for the models: the fire-cell ones first with CTR, then each model's in table order. */
export function categoriesOfModels(models: readonly ModelKey[]): ModbusCategory[] {
  const taken: ModbusCategory[] = models.includes("CTR") ? ["fireCellCommands", "fireCellStatus"] : [];
  for (const model of models) {
    const names = new Set(dataPointNames(model));
    for (const category of categoryOrder) {
      if (!taken.includes(category) && modbusCategories[category].some((n) => names.has(n))) taken.push(category);
    }
  }
  return taken;
}

/** The names listed in a category for the model (fire-cell names always; the central unit's hidden commands not with CTR). */
export function categoryRows(category: ModbusCategory, model: ModelKey, central: CentralUnit): string[] {
  return modbusCategories[category].filter(
    (name) =>
      isFireCellName(name) || (findDataPoint(model, name) !== undefined && !(central === "CTR" && centralHiddenCommands.includes(name))),
  );
}

export type AddressMarker = "missingSlaveAddr" | "missingFireCell" | "readingFullParamAsCoil";
export type BitMarker = "noBitOffsetForFullParam" | "noBitOffsetForCoil" | "missingFireCell";

export interface ModbusRow {
  realSlaveAddr: number | "missingSlaveAddr";
  readCode?: number;
  writeCode?: number;
  addresses: number[] | AddressMarker;
  bitOffset: number | BitMarker;
}

export interface ModbusAddressingInput {
  model: ModelKey;
  name: string;
  valueFormat: ValueFormat;
  readCachedStatus: boolean;
  slaveAddress?: number;
  base: AddressBase;
  fireCell?: number;
}

interface Located {
  isBool: boolean;
  writable: boolean;
  params?: number[];
  bit?: number;
}

function locate(model: ModelKey, name: string, fireCell: number | undefined): Located {
  if (isFireCellName(name)) {
    const f = fireCellDataPoints[name];
    if (fireCell === undefined) return { isBool: true, writable: f.writable };
    return { isBool: true, writable: f.writable, params: [f.param + Math.floor((fireCell - 1) / 16)], bit: (fireCell - 1) % 16 };
  }
  const d: DataPoint = getDataPoint(model, name);
  return {
    isBool: d.type === "bool",
    writable: d.vaduWritable,
    params: dataPointParams(d),
    bit: d.param.type === "bit" ? d.param.bit : undefined,
  };
}

/** Unit ID, function codes, addresses and bit of one value (and fire cell). */
export function modbusAddressing({
  model,
  name,
  valueFormat,
  readCachedStatus,
  slaveAddress,
  base,
  fireCell,
}: ModbusAddressingInput): ModbusRow {
  const point = locate(model, name, fireCell);
  const coil = valueFormat === "coil";
  const cached = categoryOf(name) === "statusBits" && readCachedStatus && point.isBool;
  const realSlaveAddr = cached ? 60 : (slaveAddress ?? "missingSlaveAddr");
  const readCode = !coil ? 3 : point.isBool ? 1 : undefined;
  const writeCode = !point.writable ? undefined : !coil ? 6 : point.isBool ? 5 : undefined;

  let registers: number[] | AddressMarker;
  let bit: number | BitMarker;
  if (cached) {
    registers = slaveAddress === undefined ? "missingSlaveAddr" : [256 + slaveAddress];
    bit = point.bit ?? "noBitOffsetForFullParam";
  } else if (!point.params) {
    registers = "missingFireCell";
    bit = "missingFireCell";
  } else {
    registers = point.params;
    bit = point.bit ?? "noBitOffsetForFullParam";
  }

  let addresses: number[] | AddressMarker;
  if (!coil) addresses = registers;
  else if (typeof bit === "number") addresses = typeof registers === "string" ? registers : [registers[0]! * 16 + bit];
  else if (bit === "noBitOffsetForFullParam") addresses = "readingFullParamAsCoil";
  else addresses = "missingFireCell";
  if (typeof addresses !== "string") addresses = addresses.map((a) => a + base);
  return { realSlaveAddr, readCode, writeCode, addresses, bitOffset: coil ? "noBitOffsetForCoil" : bit };
}

/** Read cached status starts on for a damper model behind the central unit CTR. */
export const cachedStatusOffered = (central: CentralUnit, model: ModelKey) => central === "CTR" && isDamperModel(model);
