import type { ModelKey, Translate } from "../catalogue/models";
import type { DataPoint } from "./schema";
import { dataPointTables } from "./tables";

export type DataPointValue = boolean | number;

export function findDataPoint(model: ModelKey, name: string): DataPoint | undefined {
  const table = dataPointTables[model];
  return Object.hasOwn(table, name) ? table[name] : undefined;
}

/** The model's data point of that name; a name the model lacks is an error. */
export function getDataPoint(model: ModelKey, name: string): DataPoint {
  const d = findDataPoint(model, name);
  if (!d) throw new Error(`Data point "${name}" does not exist for "${model}"`);
  return d;
}

export const dataPointNames = (model: ModelKey): string[] => Object.keys(dataPointTables[model]);

const allNames = new Set(Object.values(dataPointTables).flatMap((table) => Object.keys(table)));
export const isDataPointName = (name: string): boolean => allNames.has(name);

/** The parameters that a data point occupies. */
export function dataPointParams(d: DataPoint): number[] {
  const p = d.param;
  return p.type === "multiParam" ? Array.from({ length: p.paramLength }, (_, i) => p.param + i) : [p.param];
}

function occupies(param: number, d: DataPoint): boolean {
  const p = d.param;
  return p.type === "multiParam" ? param >= p.param && param < p.param + p.paramLength : param === p.param;
}

/** The bits of the parameter's word that the data point occupies; 0 when it does not occupy it. */
export function dataPointMask(param: number, d: DataPoint): number {
  if (!occupies(param, d)) return 0;
  const p = d.param;
  switch (p.type) {
    case "fullParam":
    case "multiParam":
      return 0xffff;
    case "bit":
      return 1 << p.bit;
    case "partialParam":
      return ((1 << p.bitLength) - 1) << p.bit;
  }
}

/** The bit at which the data point's field starts. */
export function dataPointLowestBit(d: DataPoint): number {
  const p = d.param;
  return p.type === "bit" || p.type === "partialParam" ? p.bit : 0;
}

/** The names of the model's data points that occupy the parameter (only those with exactly the mask there, when one is given), in table order. */
export function dataPointsAt(param: number, model: ModelKey, mask?: number): string[] {
  return Object.entries(dataPointTables[model])
    .filter(([, d]) => (mask === undefined ? occupies(param, d) : occupies(param, d) && dataPointMask(param, d) === mask))
    .map(([name]) => name);
}

/**
 * A scaled value. The product is rounded to 12 significant digits, so that a scale such as 0.1
 * gives 0.3 and not 0.30000000000000004; no 16-bit value with the tables' scales needs more.
 */
export function applyScale(raw: number, d: DataPoint): number {
  const scale = "scale" in d && d.scale !== undefined ? d.scale : 1;
  const offset = "offset" in d && d.offset !== undefined ? d.offset : 0;
  return Number((raw * scale + offset).toPrecision(12));
}

const rawValue = (param: number, word: number, d: DataPoint) => (word & dataPointMask(param, d)) >>> dataPointLowestBit(d);

/** The value that the word of the parameter holds for the data point; nothing for texts or another parameter. */
export function dataPointValue(param: number, word: number, d: DataPoint): DataPointValue | undefined {
  if (d.param.type === "multiParam" || param !== d.param.param) return undefined;
  if (d.type === "bool") return (word & dataPointMask(param, d)) !== 0;
  let r = rawValue(param, word, d);
  if (d.type === "signed") {
    const n = d.param.type === "partialParam" ? d.param.bitLength : 16;
    if (r & (1 << (n - 1))) r -= 2 ** n;
  }
  return applyScale(r, d);
}

/** The text of the enumeration value that the word holds, or nothing when the model lacks the name or no value matches. */
export function dataPointEnumText(word: number, name: string, model: ModelKey, t: Translate): string | undefined {
  const d = findDataPoint(model, name);
  if (!d || d.type !== "enum") return undefined;
  const r = rawValue(d.param.param, word, d);
  const key = Object.entries(d.values).find(([, n]) => n === r)?.[0];
  return key === undefined ? undefined : t(`data_point.enum_values.${name}.${key}`);
}

/** A data point's value as the user reads it: addresses with two digits, units, on and off. */
export function dataPointValueText(name: string, d: DataPoint, value: DataPointValue, t: Translate): string {
  if (name === "groupAddress" || name === "stationAddress") return String(value).padStart(2, "0");
  if (name === "watchdogTimeout" && value === 0) return t("data_point.watchdog_disabled");
  if ((d.type === "unsigned" || d.type === "signed") && d.unit) return t(`data_point.unit.${d.unit}`, { value });
  if (typeof value === "boolean") return t(value ? "data_point.true" : "data_point.false");
  return String(value);
}

export interface DisplayNameKey {
  /** The name with each run of digits replaced by "#". */
  key: string;
  /** The runs of digits, as integers, in order. */
  numbers: number[];
}

/** The translation key of a data point's display name (under data_point.display_name) and its numbers. */
export function displayNameKey(name: string): DisplayNameKey {
  return { key: name.replace(/\d+/g, "#"), numbers: (name.match(/\d+/g) ?? []).map(Number) };
}
