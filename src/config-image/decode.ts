import { formatHexWords } from "../cfg/codec";
import { formatAddress } from "../client/address";
import { configMagicSimple, configMagicVelmoraEdit, dapBits, do4Bits } from "./encode";

// Reading a configuration image back: everything the decoder finds, kept field by field. Besides
// the editor's own images it reads "simple" configurations, version 257 without the extended
// header, logic trees and record types that the editor never writes.

/** Answers the word at a parameter, or nothing. */
export type WordSource = (param: number) => number | undefined;

export interface VaduAddr {
  group: number;
  station: number;
}

export type ConfigType = "velmoraEdit" | "simple";
export type ConfigLanguage = "English" | "Swedish";

export interface ConfigHeader {
  magicId: number;
  configType?: ConfigType;
  version: number;
  totalSize: number;
  comlistOffset: number;
  logicOffset: number;
  pinCode: number;
  configChecksum: [number, number];
  projectName: string;
}

export interface Do4Cfg {
  fire: boolean;
  sumAlarm: boolean;
  nightMode: boolean;
  functionTest: boolean;
}

export interface ExtraParameters {
  watchdogParam: number;
  watchdog: number;
  do4CfgParam: number;
  do4Cfg: Do4Cfg;
  languageId: number;
  language: ConfigLanguage;
  excerciseInterval: number;
}

export type Weekdays = Record<"monday" | "tuesday" | "wednesday" | "thursday" | "friday" | "saturday" | "sunday", boolean>;

export interface ExerciseStruct {
  type: "exercise";
  fireCell: number;
  hour: number;
  min: number;
  weekdaysBitmap: number;
  weekdays: Weekdays;
  name: string;
}

/** The record types that carry a module parameter and a bit mask. */
export const ioStructTypes = {
  0xdf: "damper_failure_output",
  0xf1: "fire_input",
  0xf0: "fire_output",
  0xe1: "exercise_input",
  0xe0: "exercise_output",
  0xcf: "communication_failure_output",
} as const;
export type IoStructType = (typeof ioStructTypes)[keyof typeof ioStructTypes];

export interface IoStruct {
  type: IoStructType;
  fireCell: number;
  vaduAddrParam: number;
  vaduAddr: VaduAddr;
  parameter: number;
  bitmask: number;
  polarity: number;
  id: string;
}

export interface MoveRamStruct {
  type: "move_ram";
  srcVaduAddrParam: number;
  srcVaduAddr: VaduAddr;
  srcPar: number;
  srcMask: number;
  destVaduAddrParam: number;
  destVaduAddr: VaduAddr;
  destPar: number;
  destMask: number;
  id: string;
}

export interface DapStruct {
  damper1: boolean;
  damper2: boolean;
  alarm: boolean;
  regulating1: boolean;
  regulating2: boolean;
}

export interface DamperAlarmPointStruct {
  type: "damper_alarm_point";
  fireCell: number;
  dapBitmask: number;
  dapStruct: DapStruct;
  vaduAddrParam: number;
  vaduAddr: VaduAddr;
  setpoint1: number;
  setpoint2: number;
  setpointUnit1: number;
  setpointUnit2: number;
  logicBitmask: number;
  alarmId: string;
  damper1Id: string;
  damper2Id: string;
}

export type ComListStructure = ExerciseStruct | IoStruct | MoveRamStruct | DamperAlarmPointStruct;

export const logicNodeTypes = {
  none: 0,
  root: 1,
  or: 2,
  and: 3,
  set: 4,
  get: 5,
  vaduOutputBitOr: 6,
  vaduOutputBitAnd: 7,
  vaduOutputWordOr: 8,
  vaduOutputWordAnd: 9,
  vaduInputBit: 10,
  vaduOutputBit: 11,
  vaduInputWord: 13,
  vaduOutputWord: 14,
  readCache: 20,
  vaduParReadCache: 21,
  writeCache: 30,
  vaduParWriteCache: 31,
} as const;
export type LogicNodeType = keyof typeof logicNodeTypes;

export type LogicFlag = "invert" | "useFailState" | "callDAP" | "completeBooleanEvaluation" | "triggerOn" | "invertChildren";

export interface LogicNode {
  position: number;
  type: LogicNodeType;
  size: number;
  children: LogicNode[];
  rawParameters: number[];
  flags?: Partial<Record<LogicFlag, boolean>>;
  cacheIndex?: number;
  cacheMask?: number;
  failState?: number;
  vaduAddr?: VaduAddr;
  parameter?: number;
  errorParameter?: number;
  errorMask?: number;
}

export interface ModuleTypeEntry {
  address: VaduAddr;
  key: string;
}

export interface DecodedConfig {
  header: ConfigHeader;
  extraParameters: ExtraParameters;
  comlistStructures: ComListStructure[];
  logicTrees: LogicNode[];
  /** The model key of each sliced address, in slice order; absent without a type list. */
  moduleTypes?: ModuleTypeEntry[];
}

/** A byte of a configuration text as a character; the Swedish letters come in several code pages' codes. */
export function decodeConfigChar(byte: number): string {
  switch (byte) {
    case 134:
    case 138:
    case 229:
      return "å";
    case 132:
    case 228:
      return "ä";
    case 148:
    case 246:
      return "ö";
    case 139:
    case 143:
    case 154:
    case 197:
      return "Å";
    case 133:
    case 142:
    case 146:
    case 196:
      return "Ä";
    case 135:
    case 153:
    case 214:
      return "Ö";
    default:
      return String.fromCharCode(byte);
  }
}

export const vaduAddrOf = (word: number): VaduAddr => ({ group: word >>> 8, station: word & 0xff });
export const formatVaduAddr = (word: number) => formatAddress(vaduAddrOf(word));

const flagBits: Record<LogicFlag, number> = {
  invert: 1,
  useFailState: 2,
  callDAP: 4,
  completeBooleanEvaluation: 8,
  triggerOn: 16,
  invertChildren: 32,
};

/** What follows the three words of a logic node, by type: the fields read in order and the flags its flags word holds. */
const nodeLayouts: Partial<
  Record<LogicNodeType, { fields: readonly (keyof LogicNode | "flags" | "group" | "station")[]; flags: readonly LogicFlag[] }>
> = (() => {
  const none = { fields: [], flags: [] } as const;
  const gate = { fields: ["flags"], flags: ["completeBooleanEvaluation", "invertChildren"] } as const;
  const bitGate = { fields: ["flags", "cacheIndex", "cacheMask"], flags: ["completeBooleanEvaluation", "invertChildren"] } as const;
  const wordGate = { fields: ["flags", "cacheIndex", "cacheMask"], flags: ["invertChildren"] } as const;
  const io = { fields: ["flags", "cacheIndex", "cacheMask", "failState"], flags: ["invert", "useFailState", "invertChildren"] } as const;
  const par = {
    fields: ["flags", "cacheIndex", "group", "station", "parameter", "errorParameter", "errorMask"],
    flags: ["callDAP"],
  } as const;
  return {
    root: none,
    readCache: none,
    writeCache: none,
    or: gate,
    and: gate,
    vaduOutputBitOr: bitGate,
    vaduOutputBitAnd: bitGate,
    vaduOutputWordOr: wordGate,
    vaduOutputWordAnd: wordGate,
    vaduInputBit: { ...io, flags: ["invert", "useFailState", "triggerOn", "invertChildren"] },
    vaduInputWord: io,
    vaduOutputBit: io,
    vaduOutputWord: io,
    vaduParReadCache: par,
    vaduParWriteCache: par,
  };
})();

const nodeTypeByCode = new Map<number, LogicNodeType>(Object.entries(logicNodeTypes).map(([name, code]) => [code, name as LogicNodeType]));

/** Parameters at and above this are outside the EEPROM. */
const paramLimit = 16384;

/**
 * Walks a configuration image over a word source, asking only for the words it needs, one at a
 * time. Checks neither the magic, the size nor the checksum; fails on the first word it cannot use.
 */
export function decodeConfigImage(source: WordSource | readonly (number | undefined)[]): DecodedConfig {
  const wordAt: WordSource = typeof source === "function" ? source : (p) => source[p];
  let cursor = 256;
  const seek = (position: number) => {
    cursor = position;
  };
  const read = (): number => {
    if (cursor >= paramLimit) throw new Error("Too large param cursor: " + cursor);
    // A byte offset that is odd points between words: nothing is there to ask for.
    const word = Number.isInteger(cursor) ? wordAt(cursor) : undefined;
    if (word === undefined) throw new Error("Read undefined at " + cursor);
    cursor++;
    return word;
  };
  const readWords = (n: number) => Array.from({ length: n }, read);
  const bytesOf = (words: readonly number[]) => words.flatMap((w) => [w >>> 8, w & 0xff]);
  const text = (bytes: readonly number[]) => {
    const end = bytes.indexOf(0);
    return (end < 0 ? bytes : bytes.slice(0, end)).map(decodeConfigChar).join("");
  };
  const textField = () => text(bytesOf(readWords(8)));
  /** A text of any length, word by word up to its first byte 0. */
  const openText = () => {
    const bytes: number[] = [];
    do bytes.push(...bytesOf([read()]));
    while (bytes.at(-2) !== 0 && bytes.at(-1) !== 0);
    return text(bytes);
  };

  const [magicId, version, totalSize, comlistOffset, logicOffset, pinCode, checksumHigh, checksumLow] = readWords(8) as [
    number,
    number,
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  const configType: ConfigType | undefined =
    magicId === configMagicVelmoraEdit ? "velmoraEdit" : magicId === configMagicSimple ? "simple" : undefined;
  const header: ConfigHeader = {
    magicId,
    ...(configType ? { configType } : {}),
    version,
    totalSize,
    comlistOffset,
    logicOffset,
    pinCode,
    configChecksum: [checksumHigh, checksumLow],
    projectName: textField(),
  };

  let sliceOffset = 0;
  let typeOffset = 0;
  if (version >= 258 && version <= 512) {
    const extended = readWords(16);
    sliceOffset = extended[1]!;
    typeOffset = extended[2]!;
  }

  seek(66);
  const [watchdogParam, do4CfgParam, highestAddress, languageId, excerciseInterval] = readWords(5) as [
    number,
    number,
    number,
    number,
    number,
  ];
  const extraParameters: ExtraParameters = {
    watchdogParam,
    watchdog: watchdogParam & 0xff,
    do4CfgParam,
    do4Cfg: {
      fire: (do4CfgParam & do4Bits.fire) !== 0,
      sumAlarm: (do4CfgParam & do4Bits.sumAlarm) !== 0,
      nightMode: (do4CfgParam & do4Bits.nightMode) !== 0,
      functionTest: (do4CfgParam & do4Bits.functionTest) !== 0,
    },
    languageId,
    language: languageId === 1 ? "Swedish" : "English",
    excerciseInterval,
  };

  const comlistStructures: ComListStructure[] = [];
  seek(comlistOffset / 2);
  for (let first = read(); first !== 0; first = read()) {
    const code = first >>> 8;
    const fireCell = first & 0xff;
    if (code === 0xfe) {
      const [hour, min, days] = readWords(3).map((w) => w & 0xff) as [number, number, number];
      readWords(4);
      const weekdays = Object.fromEntries(
        (["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"] as const).map((day, i) => [
          day,
          (days & (1 << i)) !== 0,
        ]),
      ) as Weekdays;
      comlistStructures.push({ type: "exercise", fireCell, hour, min, weekdaysBitmap: days, weekdays, name: textField() });
    } else if (code in ioStructTypes) {
      const [, vaduAddrParam, parameter, bitmask, polarity] = readWords(5) as [number, number, number, number, number];
      readWords(2);
      const type = ioStructTypes[code as keyof typeof ioStructTypes];
      comlistStructures.push({
        type,
        fireCell,
        vaduAddrParam,
        vaduAddr: vaduAddrOf(vaduAddrParam),
        parameter,
        bitmask,
        polarity,
        id: textField(),
      });
    } else if (code === 0xdd) {
      const [srcVaduAddrParam, srcPar, srcMask, destVaduAddrParam, destPar, destMask] = readWords(6) as [
        number,
        number,
        number,
        number,
        number,
        number,
      ];
      readWords(1);
      comlistStructures.push({
        type: "move_ram",
        srcVaduAddrParam,
        srcVaduAddr: vaduAddrOf(srcVaduAddrParam),
        srcPar,
        srcMask,
        destVaduAddrParam,
        destVaduAddr: vaduAddrOf(destVaduAddrParam),
        destPar,
        destMask,
        id: textField(),
      });
    } else if (code === 0xda) {
      const [dapBitmask, vaduAddrParam, setpoint1, setpoint2, setpointUnit1, setpointUnit2, logicBitmask] = readWords(7) as [
        number,
        number,
        number,
        number,
        number,
        number,
        number,
      ];
      const record: DamperAlarmPointStruct = {
        type: "damper_alarm_point",
        fireCell,
        dapBitmask,
        dapStruct: {
          damper1: (dapBitmask & dapBits.damper1) !== 0,
          damper2: (dapBitmask & dapBits.damper2) !== 0,
          alarm: (dapBitmask & dapBits.alarm) !== 0,
          regulating1: (dapBitmask & dapBits.regulating1) !== 0,
          regulating2: (dapBitmask & dapBits.regulating2) !== 0,
        },
        vaduAddrParam,
        vaduAddr: vaduAddrOf(vaduAddrParam),
        setpoint1,
        setpoint2,
        setpointUnit1,
        setpointUnit2,
        logicBitmask,
        alarmId: textField(),
        damper1Id: textField(),
        damper2Id: textField(),
      };
      // A simple configuration lists its damper modules up to the highest address it serves.
      if (configType === "simple" && vaduAddrParam > highestAddress) break;
      comlistStructures.push(record);
    } else {
      throw new Error(`Unexpected typeId ${formatHexWords(code)}.`);
    }
  }

  const logicTrees: LogicNode[] = [];
  if (configType !== "simple") {
    const stack: [number, LogicNode[]][] = [[logicOffset / 2, logicTrees]];
    // Real trees never share a node; a node reached twice would make the walk run without end.
    const visited = new Set<number>();
    while (stack.length > 0) {
      const [position, list] = stack.pop()!;
      if (position === 0) continue;
      if (visited.has(position)) throw new Error("Logic node read twice at " + position);
      visited.add(position);
      seek(position);
      const [typeWord, sizeWord, sibling] = readWords(3) as [number, number, number];
      if (typeWord >>> 8 !== (typeWord & 0xff)) throw new Error(`Invalid logic typeTypeCode: ${formatHexWords(typeWord)}.`);
      const hasChildren = (sizeWord & 0x8000) !== 0;
      const size = sizeWord & 0x7fff;
      if (size % 2 !== 0) throw new Error("Odd size in logic tree.");
      const code = typeWord & 0xff;
      const type = nodeTypeByCode.get(code);
      const layout = type && nodeLayouts[type];
      if (!type || !layout) throw new Error(`Unknown logic typeCode: ${code}.`);
      const node: LogicNode = { position, type, size, children: [], rawParameters: [] };
      const values = readWords(layout.fields.length);
      let group = 0;
      layout.fields.forEach((field, i) => {
        const value = values[i]!;
        if (field === "flags") node.flags = Object.fromEntries(layout.flags.map((f) => [f, (value & flagBits[f]) !== 0]));
        else if (field === "group") group = value;
        else if (field === "station") node.vaduAddr = { group, station: value };
        else (node as unknown as Record<string, number>)[field] = value;
      });
      const bytesRead = (3 + layout.fields.length) * 2;
      if (bytesRead > size) throw new Error(`Overran length: read: ${bytesRead} bytes, size: ${size} bytes`);
      seek(position);
      node.rawParameters = readWords(size / 2);
      if (sibling !== 0) {
        if (sibling % 2 !== 0) throw new Error("Odd sibling in logic tree.");
        stack.push([position + sibling / 2, list]);
      }
      if (hasChildren) stack.push([position + size / 2, node.children]);
      list.push(node);
    }
  }

  const sliced: VaduAddr[] = [];
  if (sliceOffset !== 0) {
    seek(sliceOffset / 2);
    const seen = new Set<number>();
    for (let first = read(); first !== 0; first = read()) {
      const last = read();
      if (first >>> 8 !== last >>> 8) throw new Error("Mismatched groups in address slice");
      if ((last & 0xff) < (first & 0xff)) throw new Error(`Invalid slice ${formatVaduAddr(first)}-${formatVaduAddr(last)}`);
      for (let word = first; word <= last; word++) {
        if (seen.has(word)) throw new Error("Overlapping vadu address slices");
        seen.add(word);
        sliced.push(vaduAddrOf(word));
      }
    }
  }

  let moduleTypes: ModuleTypeEntry[] | undefined;
  if (typeOffset !== 0) {
    moduleTypes = [];
    seek(typeOffset / 2);
    for (const address of sliced) {
      const offset = read();
      if (offset === 0) throw new Error("Type list is too short");
      const back = cursor;
      seek(offset / 2);
      moduleTypes.push({ address, key: openText() });
      seek(back);
    }
  }

  return { header, extraParameters, comlistStructures, logicTrees, ...(moduleTypes ? { moduleTypes } : {}) };
}

/** Signals a word that the fetching decoder has not fetched yet. */
class MissingWord {
  constructor(readonly param: number) {}
}

/**
 * Decodes an image whose words are fetched on demand: each missing word is fetched once, one at a
 * time in the decoder's reading order, and the decoding starts again from the beginning.
 */
export async function decodeConfigImageFetching(fetch: (param: number) => Promise<number | undefined>): Promise<DecodedConfig> {
  const fetched = new Map<number, number | undefined>();
  const source: WordSource = (param) => {
    if (!fetched.has(param)) throw new MissingWord(param);
    return fetched.get(param);
  };
  for (;;) {
    try {
      return decodeConfigImage(source);
    } catch (e) {
      if (!(e instanceof MissingWord)) throw e;
      fetched.set(e.param, await fetch(e.param));
    }
  }
}
