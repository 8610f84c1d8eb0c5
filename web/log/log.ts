import type { ModelKey, Translate } from "../catalogue/models";
import { formatHexWords } from "../cfg/codec";
import {
  dataPointEnumText,
  dataPointMask,
  dataPointsAt,
  dataPointValue,
  dataPointValueText,
  displayNameKey,
  getDataPoint,
  isDataPointName,
  type DataPointValue,
} from "../datapoints";
import { twoDigits } from "../util/twoDigits";

// A module's event log: a header and a ring buffer of 8-word entries in EEPROM, read newest
// first and followed while logging is active, and its entries turned into readable rows.

export const logHeaderParam = 4096;
export const logHeaderLength = 12;
export const logEntryLength = 8;
export const latestAddressParam = 4102;
export const logCommandParam = 4106;
export const pollWaitMs = 1000;
const maxQueued = 1000;

type Word = number | undefined;

export interface LogDateTime {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

export interface LogHeader {
  version?: number;
  bufferStartAddress?: number;
  bufferSize?: number;
  sequenceNumber?: number;
  nextAddress?: number;
  oldestAddress?: number;
  latestAddress?: number;
  resetDateTime?: LogDateTime;
  wrapCounter?: number;
  command?: number;
  status?: number;
}

export interface LogEntry {
  address: number;
  /** False until the entry's words were asked for. */
  read: boolean;
  designator?: number;
  source?: number;
  throttled?: boolean;
  resource?: number;
  dateTime?: LogDateTime;
  seqnr?: number;
  prevLogEntry?: number;
  paramNr?: number;
  newValue?: number;
  oldValue?: number;
}

export interface RawLog {
  header: LogHeader;
  entries: LogEntry[];
}

export const logSources = { system: 0, vadu: 1, plc: 2 } as const;
export const logResources = { eeprom: 1, ram: 2, platform: 3 } as const;
export const logEvents = ["startup", "lowpower", "watchdog", "watchdogclear"] as const;

/** The date and time of a date word and a time word; nothing when a field lies outside its range or a word is absent. */
export function decodeLogDateTime(date: Word, time: Word): LogDateTime | undefined {
  if (date === undefined || time === undefined) return undefined;
  const d = {
    year: 2000 + (date >> 9),
    month: (date >> 5) & 0xf,
    day: date & 0x1f,
    hour: time >> 11,
    minute: (time >> 5) & 0x3f,
    second: (time & 0x1f) * 2,
  };
  const inRange = d.year <= 2100 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.hour <= 23 && d.minute <= 59 && d.second <= 58;
  // A day beyond the end of its month (31 February) is no date either.
  return inRange && toDate(d).getDate() === d.day ? d : undefined;
}

export const toDate = (d: LogDateTime) => new Date(d.year, d.month - 1, d.day, d.hour, d.minute, d.second);
export const formatLogDate = (d: LogDateTime) => `${d.year}-${twoDigits(d.month)}-${twoDigits(d.day)}`;
export const formatLogTime = (d: LogDateTime) => `${twoDigits(d.hour)}:${twoDigits(d.minute)}:${twoDigits(d.second)}`;
export const formatLogDateTime = (d: LogDateTime | undefined) => (d ? `${formatLogDate(d)} ${formatLogTime(d)}` : "?");

export function decodeLogHeader(w: readonly Word[]): LogHeader {
  return {
    version: w[0],
    bufferStartAddress: w[1],
    bufferSize: w[2],
    sequenceNumber: w[3],
    nextAddress: w[4],
    oldestAddress: w[5],
    latestAddress: w[6],
    resetDateTime: decodeLogDateTime(w[7], w[8]),
    wrapCounter: w[9],
    command: w[10],
    status: w[11],
  };
}

export function decodeLogEntry(address: number, w: readonly Word[]): LogEntry {
  const head = w[0];
  return {
    address,
    read: true,
    designator: head === undefined ? undefined : head >> 8,
    source: head === undefined ? undefined : (head >> 4) & 0xf,
    throttled: head === undefined ? undefined : (head & 0x8) !== 0,
    resource: head === undefined ? undefined : head & 0x7,
    dateTime: decodeLogDateTime(w[1], w[2]),
    seqnr: w[3],
    prevLogEntry: w[4],
    paramNr: w[5],
    newValue: w[6],
    oldValue: w[7],
  };
}

/** Start parameter and word count to that many words, absent where the read failed. */
export type LogRead = (start: number, count: number) => Promise<Word[]>;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Reads the log newest first and, while logging is active, keeps reading the entries that come
 * after; publishes the raw log after every change. Returns when it ends by itself or is cancelled.
 */
export async function readModuleLog(read: LogRead, publish: (log: RawLog) => void, cancelled: () => boolean, wait = sleep): Promise<void> {
  const header = decodeLogHeader(await read(logHeaderParam, logHeaderLength));
  if (cancelled()) return;
  publish({ header, entries: [] });
  const { oldestAddress: oldest, nextAddress: next, latestAddress: latest, bufferSize: size, bufferStartAddress: start } = header;
  if (!oldest || !next || !latest || !size || !start || !header.sequenceNumber) return;
  if ([size, oldest - start, next - start, latest - start].some((n) => n % logEntryLength !== 0)) throw new Error("Misaligned address");

  const end = start + size;
  const wrap = (address: number) => (address >= end ? address - size : address);
  const count = latest === next ? 0 : (oldest < next ? next - oldest : next - oldest + size) / logEntryLength;
  const addresses = Array.from({ length: count }, (_, i) => wrap(oldest + logEntryLength * i)).reverse();
  let entries: LogEntry[] = addresses.map((address) => ({ address, read: false }));
  const queue = [...addresses];
  let cursor = latest;

  for (;;) {
    while (queue.length > 0) {
      if (cancelled()) return;
      const address = queue.shift()!;
      const words = await read(address, logEntryLength);
      if (cancelled()) return;
      const at = entries.findIndex((e) => e.address === address && !e.read);
      if (at < 0) throw new Error("Log entry table is missing address in queue.");
      const decoded = decodeLogEntry(address, words);
      entries = entries.map((e, i) => (i === at ? decoded : e));
      publish({ header, entries });
    }
    if (!header.command) return;
    const [newest] = await read(latestAddressParam, 1);
    if (cancelled()) return;
    // A failed poll (a passing bus error) finds nothing new; only a real pointer moves the cursor.
    let added = false;
    while (newest !== undefined && newest !== cursor) {
      cursor = wrap(cursor + logEntryLength);
      entries = [{ address: cursor, read: false }, ...entries];
      queue.push(cursor);
      added = true;
      if (queue.length > maxQueued) throw new Error("The address queue blew up.");
    }
    if (added) publish({ header, entries });
    else await wait(pollWaitMs);
  }
}

interface RowBase {
  key: string;
  dateTime?: LogDateTime;
  seqnr?: number;
  description: string;
}

export type LogRow =
  | (RowBase & { type: "event"; event: (typeof logEvents)[number] })
  | (RowBase & { type: "unknownEvent" })
  | (RowBase & { type: "datapoint"; datapoint: string; oldValue?: DataPointValue | string; newValue?: DataPointValue | string })
  | (RowBase & { type: "unknownParameter"; paramNr: number; oldValue?: number; newValue?: number })
  | (RowBase & { type: "unknownResource" });

const hexOrQuestion = (w: Word) => (w === undefined ? "?" : formatHexWords(w));

const dataPointText = (name: string, t: Translate) => {
  const { key, numbers } = displayNameKey(name);
  return t(`data_point.display_name.${key}`, { numbers });
};

/** The rows of the log, newest entry first, each entry's rows together. */
export function interpretLog(log: RawLog, model: ModelKey, t: Translate): LogRow[] {
  return log.entries.flatMap((entry, index): LogRow[] => {
    const base = { dateTime: entry.dateTime, seqnr: entry.seqnr };
    const key = (n: number) => `${index}-${entry.address}-${n}`;
    const { paramNr, newValue, oldValue } = entry;
    if (entry.resource === logResources.platform) {
      const code = paramNr === undefined ? -1 : paramNr & 0x7fff;
      if (paramNr !== undefined && paramNr & 0x8000 && paramNr === newValue && paramNr === oldValue && code < logEvents.length) {
        const event = logEvents[code]!;
        return [{ ...base, key: key(0), type: "event", event, description: t(`log_viewer.event.${event}`) }];
      }
      const words = [paramNr, newValue, oldValue].map(hexOrQuestion).join(" ");
      return [{ ...base, key: key(0), type: "unknownEvent", description: `${t("log_viewer.event.unknown")}: ${words}` }];
    }
    if ((entry.resource === logResources.eeprom || entry.resource === logResources.ram) && paramNr !== undefined) {
      const rows: LogRow[] = [];
      for (const name of dataPointsAt(paramNr, model)) {
        const d = getDataPoint(model, name);
        const mask = dataPointMask(paramNr, d);
        if (newValue !== undefined && oldValue !== undefined && (newValue & mask) === (oldValue & mask)) continue;
        let value: ((w: number) => DataPointValue | string | undefined) | undefined;
        if (d.type === "unsigned" || d.type === "signed" || d.type === "bool") value = (w) => dataPointValue(paramNr, w, d);
        else if (d.type === "enum") value = (w) => dataPointEnumText(w, name, model, t);
        if (!value) continue;
        rows.push({
          ...base,
          key: key(rows.length),
          type: "datapoint",
          datapoint: name,
          description: dataPointText(name, t),
          oldValue: oldValue === undefined ? undefined : value(oldValue),
          newValue: newValue === undefined ? undefined : value(newValue),
        });
      }
      if (rows.length > 0) return rows;
      return [
        {
          ...base,
          key: key(0),
          type: "unknownParameter",
          paramNr,
          oldValue,
          newValue,
          description: `${t("log_viewer.unknown_parameter")} ${paramNr}`,
        },
      ];
    }
    const resource = entry.resource ?? "?";
    return [{ ...base, key: key(0), type: "unknownResource", description: `${t("log_viewer.unknown_resource")} ${resource}` }];
  });
}

/** The text of a From or To cell. */
export function logValueText(row: LogRow, which: "oldValue" | "newValue", model: ModelKey, t: Translate): string {
  if (row.type !== "datapoint" && row.type !== "unknownParameter") return "";
  const value = row[which];
  if (value === undefined) return "?";
  if (typeof value === "string") return value;
  if (row.type === "unknownParameter") return formatHexWords(value as number, "");
  return dataPointValueText(row.datapoint, getDataPoint(model, row.datapoint), value, t);
}

export const logKind = (row: LogRow): string => (row.type === "datapoint" ? row.datapoint : row.type === "event" ? row.event : row.type);

export function logKindText(kind: string, t: Translate): string {
  if ((logEvents as readonly string[]).includes(kind)) return t(`log_viewer.event.${kind}`);
  if (kind === "unknownParameter") return t("log_viewer.unknown_parameter");
  if (kind === "unknownEvent") return t("log_viewer.event.unknown");
  if (kind === "unknownResource") return t("log_viewer.unknown_resource");
  return isDataPointName(kind) ? dataPointText(kind, t) : kind;
}

/** Every kind that occurs with its number of rows, most first, equal numbers by their text. */
export function logKinds(rows: readonly LogRow[], t: Translate, locale?: string): { kind: string; count: number; text: string }[] {
  const counts = new Map<string, number>();
  for (const row of rows) counts.set(logKind(row), (counts.get(logKind(row)) ?? 0) + 1);
  return [...counts]
    .map(([kind, count]) => ({ kind, count, text: logKindText(kind, t) }))
    .sort((a, b) => b.count - a.count || a.text.localeCompare(b.text, locale));
}

export interface HiddenState {
  default: boolean;
  exceptions: string[];
}

export const showAll: HiddenState = { default: false, exceptions: [] };
export const hideAll: HiddenState = { default: true, exceptions: [] };

export const isKindHidden = (state: HiddenState, kind: string) => state.exceptions.includes(kind) !== state.default;

export const toggleKind = (state: HiddenState, kind: string): HiddenState => ({
  ...state,
  exceptions: state.exceptions.includes(kind) ? state.exceptions.filter((k) => k !== kind) : [...state.exceptions, kind],
});

export type Separator = "thin" | "medium" | "thick";

/** The line above a row, by the time between it and the row before. */
export function rowSeparator(previous: LogRow | undefined, row: LogRow): Separator {
  if (!previous?.dateTime || !row.dateTime) return "thin";
  const apart = Math.abs(toDate(previous.dateTime).getTime() - toDate(row.dateTime).getTime());
  return apart < 15_000 ? "thin" : apart < 3_600_000 ? "medium" : "thick";
}

/** Whether a row shows its date: the first row, after a row without date, or on another day. */
export function showsDate(previous: LogRow | undefined, row: LogRow): boolean {
  if (!row.dateTime) return false;
  return !previous?.dateTime || formatLogDate(previous.dateTime) !== formatLogDate(row.dateTime);
}
