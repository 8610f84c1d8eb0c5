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

/** Parameters at and above this are outside the EEPROM: no image has more words. */
const paramLimit = 16384;

// The decoding is written as steps over the image: a step that needs a word it has not seen asks
// the cursor, which takes it from a source that answers at once (`decodeConfigImage`) or yields the
// word's parameter and goes on with the answer (`decodeConfigImageFetching`, which awaits a fetch
// for it). Either way the decoding runs once, from the first word to the last, and asks for every
// word at most once.

/** Steps of the decoding that end with a T: each yields the parameter whose word it needs next. */
type Steps<T> = Generator<number, T, number | undefined>;

/**
 * The decoder's position in the image, with every word read so far kept for reading again. With a
 * source that answers at once, it asks that source itself; without one, it yields each request.
 */
class ImageCursor {
  position = 256;
  private readonly asked = new Uint8Array(paramLimit);
  private readonly words: (number | undefined)[] = [];

  constructor(private readonly source?: WordSource) {}

  seek(position: number) {
    this.position = position;
  }

  /** The word at the position; the position moves on to the next word. */
  *read(): Steps<number> {
    return (yield* this.readWords(1))[0]!;
  }

  /** The n words from the position on; the position moves past them. */
  *readWords(n: number): Steps<number[]> {
    const words: number[] = [];
    for (let i = 0; i < n; i++) {
      const at = this.position;
      if (at >= paramLimit) throw new Error("Too large param cursor: " + at);
      // A byte offset that is odd points between words: nothing is there to ask for.
      const whole = Number.isInteger(at);
      if (whole && !this.asked[at]) {
        this.asked[at] = 1;
        this.words[at] = this.source ? this.source(at) : yield at;
      }
      const word = whole ? this.words[at] : undefined;
      if (word === undefined) throw new Error("Read undefined at " + at);
      this.position = at + 1;
      words.push(word);
    }
    return words;
  }
}

/** The characters of text words, two to a word with the first in the high byte, up to the first byte 0. */
function textOf(words: readonly number[]): string {
  let text = "";
  for (const word of words) {
    const high = word >>> 8;
    const low = word & 0xff;
    if (high === 0) break;
    text += decodeConfigChar(high);
    if (low === 0) break;
    text += decodeConfigChar(low);
  }
  return text;
}

/** A text field of 8 words: all 8 are read, the text ends at the first byte 0. */
function* readTextField(cursor: ImageCursor): Steps<string> {
  return textOf(yield* cursor.readWords(8));
}

interface Header {
  header: ConfigHeader;
  /** Byte offsets of the address-slice list and of the module-type list; 0 for none. */
  sliceOffset: number;
  typeOffset: number;
}

/** Words 256 to 271, and 272 to 287 for the versions with the extended header. */
function* readHeader(cursor: ImageCursor): Steps<Header> {
  cursor.seek(256);
  const [magicId, version, totalSize, comlistOffset, logicOffset, pinCode, checksumHigh, checksumLow] = (yield* cursor.readWords(8)) as [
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
    projectName: yield* readTextField(cursor),
  };
  if (version < 258 || version > 512) return { header, sliceOffset: 0, typeOffset: 0 };
  const extended = yield* cursor.readWords(16);
  return { header, sliceOffset: extended[1]!, typeOffset: extended[2]! };
}

/** Words 66 to 70: the settings, and word 68, the highest address a simple configuration serves. */
function* readExtraParameters(cursor: ImageCursor): Steps<{ extraParameters: ExtraParameters; highestAddress: number }> {
  cursor.seek(66);
  const [watchdogParam, do4CfgParam, highestAddress, languageId, excerciseInterval] = (yield* cursor.readWords(5)) as [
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
  return { extraParameters, highestAddress };
}

const weekdayNames = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"] as const;

/** A function-test record after its first word. */
function* readExercise(cursor: ImageCursor, fireCell: number): Steps<ExerciseStruct> {
  const [hour, min, days] = (yield* cursor.readWords(3)).map((w) => w & 0xff) as [number, number, number];
  yield* cursor.readWords(4);
  const weekdays = Object.fromEntries(weekdayNames.map((day, i) => [day, (days & (1 << i)) !== 0])) as Weekdays;
  return { type: "exercise", fireCell, hour, min, weekdaysBitmap: days, weekdays, name: yield* readTextField(cursor) };
}

/** A record with a module parameter and a bit mask, after its first word. */
function* readIoStruct(cursor: ImageCursor, type: IoStructType, fireCell: number): Steps<IoStruct> {
  const [, vaduAddrParam, parameter, bitmask, polarity] = (yield* cursor.readWords(5)) as [number, number, number, number, number];
  yield* cursor.readWords(2);
  return {
    type,
    fireCell,
    vaduAddrParam,
    vaduAddr: vaduAddrOf(vaduAddrParam),
    parameter,
    bitmask,
    polarity,
    id: yield* readTextField(cursor),
  };
}

/** A parameter-copy record after its first word. */
function* readMoveRam(cursor: ImageCursor): Steps<MoveRamStruct> {
  const [srcVaduAddrParam, srcPar, srcMask, destVaduAddrParam, destPar, destMask] = (yield* cursor.readWords(6)) as [
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  yield* cursor.readWords(1);
  return {
    type: "move_ram",
    srcVaduAddrParam,
    srcVaduAddr: vaduAddrOf(srcVaduAddrParam),
    srcPar,
    srcMask,
    destVaduAddrParam,
    destVaduAddr: vaduAddrOf(destVaduAddrParam),
    destPar,
    destMask,
    id: yield* readTextField(cursor),
  };
}

/** A damper-alarm-point record after its first word. */
function* readDamperAlarmPoint(cursor: ImageCursor, fireCell: number): Steps<DamperAlarmPointStruct> {
  const [dapBitmask, vaduAddrParam, setpoint1, setpoint2, setpointUnit1, setpointUnit2, logicBitmask] = (yield* cursor.readWords(7)) as [
    number,
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  return {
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
    alarmId: yield* readTextField(cursor),
    damper1Id: yield* readTextField(cursor),
    damper2Id: yield* readTextField(cursor),
  };
}

/** The com list's records up to its closing word 0; a simple configuration's list also ends at a damper module above its highest address. */
function* readComList(cursor: ImageCursor, offset: number, simple: boolean, highestAddress: number): Steps<ComListStructure[]> {
  const records: ComListStructure[] = [];
  cursor.seek(offset / 2);
  for (let first = yield* cursor.read(); first !== 0; first = yield* cursor.read()) {
    const code = first >>> 8;
    const fireCell = first & 0xff;
    if (code === 0xfe) records.push(yield* readExercise(cursor, fireCell));
    else if (code in ioStructTypes) records.push(yield* readIoStruct(cursor, ioStructTypes[code as keyof typeof ioStructTypes], fireCell));
    else if (code === 0xdd) records.push(yield* readMoveRam(cursor));
    else if (code === 0xda) {
      const record = yield* readDamperAlarmPoint(cursor, fireCell);
      if (simple && record.vaduAddrParam > highestAddress) break;
      records.push(record);
    } else throw new Error(`Unexpected typeId ${formatHexWords(code)}.`);
  }
  return records;
}

/** What a logic node's words say, beside its place in its tree. */
interface ReadNode {
  node: LogicNode;
  hasChildren: boolean;
  /** Bytes from the node to its next sibling; 0 for none. */
  sibling: number;
}

/**
 * The logic node at a position. Nodes of a tree lie one after another without sharing a word: a
 * node whose words another node has taken, or that runs past the image, is refused before its words
 * are read again as its raw parameters.
 */
function* readLogicNode(cursor: ImageCursor, position: number, taken: Uint8Array): Steps<ReadNode> {
  if (taken[position]) throw new Error(`Overlapping logic nodes at ${position}`);
  cursor.seek(position);
  const [typeWord, sizeWord, sibling] = (yield* cursor.readWords(3)) as [number, number, number];
  if (typeWord >>> 8 !== (typeWord & 0xff)) throw new Error(`Invalid logic typeTypeCode: ${formatHexWords(typeWord)}.`);
  const hasChildren = (sizeWord & 0x8000) !== 0;
  const size = sizeWord & 0x7fff;
  if (size % 2 !== 0) throw new Error("Odd size in logic tree.");
  const code = typeWord & 0xff;
  const type = nodeTypeByCode.get(code);
  const layout = type && nodeLayouts[type];
  if (!type || !layout) throw new Error(`Unknown logic typeCode: ${code}.`);
  const node: LogicNode = { position, type, size, children: [], rawParameters: [] };
  const values = yield* cursor.readWords(layout.fields.length);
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
  const end = position + size / 2;
  if (end > paramLimit) throw new Error(`Logic node at ${position} runs past the end of the image`);
  for (let at = position; at < end; at++) if (taken[at]) throw new Error(`Overlapping logic nodes at ${position}`);
  taken.fill(1, position, end);
  cursor.seek(position);
  node.rawParameters = yield* cursor.readWords(size / 2);
  if (sibling % 2 !== 0) throw new Error("Odd sibling in logic tree.");
  return { node, hasChildren, sibling };
}

/** The logic trees from the logic offset: each node, then its children's subtrees, then its next sibling. */
function* readLogicTrees(cursor: ImageCursor, offset: number): Steps<LogicNode[]> {
  const trees: LogicNode[] = [];
  const stack: [number, LogicNode[]][] = [[offset / 2, trees]];
  const starts = new Set<number>();
  const taken = new Uint8Array(paramLimit);
  while (stack.length > 0) {
    const [position, list] = stack.pop()!;
    if (position === 0) continue;
    // A node reached twice (a child that is also a sibling) would make the walk run without end.
    if (starts.has(position)) throw new Error("Logic node read twice at " + position);
    starts.add(position);
    const { node, hasChildren, sibling } = yield* readLogicNode(cursor, position, taken);
    if (sibling !== 0) stack.push([position + sibling / 2, list]);
    if (hasChildren) stack.push([position + node.size / 2, node.children]);
    list.push(node);
  }
  return trees;
}

/** The address words of the slice list, each run of stations in order; no address twice. */
function* readSlices(cursor: ImageCursor, offset: number): Steps<number[]> {
  const words: number[] = [];
  const seen = new Uint8Array(0x10000);
  cursor.seek(offset / 2);
  for (let first = yield* cursor.read(); first !== 0; first = yield* cursor.read()) {
    const last = yield* cursor.read();
    if (first >>> 8 !== last >>> 8) throw new Error("Mismatched groups in address slice");
    if ((last & 0xff) < (first & 0xff)) throw new Error(`Invalid slice ${formatVaduAddr(first)}-${formatVaduAddr(last)}`);
    for (let word = first; word <= last; word++) {
      if (seen[word]) throw new Error("Overlapping vadu address slices");
      seen[word] = 1;
      words.push(word);
    }
  }
  return words;
}

/**
 * A type name from its byte offset up to its first byte 0. Names that differ lie apart: a name that
 * runs into the words of another one is refused, so that all names together read each word once.
 */
function* readTypeName(cursor: ImageCursor, offset: number, owners: Int32Array): Steps<string> {
  const start = offset / 2;
  cursor.seek(start);
  const words: number[] = [];
  for (;;) {
    const at = cursor.position;
    if (at >= paramLimit) throw new Error(`Type name at ${start} runs past the end of the image`);
    if (Number.isInteger(at)) {
      if (owners[at] !== 0 && owners[at] !== offset) throw new Error(`Overlapping type names at ${start}`);
      owners[at] = offset;
    }
    const word = yield* cursor.read();
    words.push(word);
    if (word >>> 8 === 0 || (word & 0xff) === 0) return textOf(words);
  }
}

/** One type-list word per sliced address, each the byte offset of its model key's name. */
function* readModuleTypes(cursor: ImageCursor, offset: number, sliced: readonly number[]): Steps<ModuleTypeEntry[]> {
  const start = offset / 2;
  if (sliced.length > paramLimit - start) {
    throw new Error(`Type list is longer than the image: ${sliced.length} entries from ${start}`);
  }
  const entries: ModuleTypeEntry[] = [];
  const names = new Map<number, string>();
  const owners = new Int32Array(paramLimit);
  cursor.seek(start);
  for (const word of sliced) {
    const nameOffset = yield* cursor.read();
    if (nameOffset === 0) throw new Error("Type list is too short");
    let key = names.get(nameOffset);
    if (key === undefined) {
      const back = cursor.position;
      key = yield* readTypeName(cursor, nameOffset, owners);
      names.set(nameOffset, key);
      cursor.seek(back);
    }
    entries.push({ address: vaduAddrOf(word), key });
  }
  return entries;
}

/** The whole image, section by section; the words from the source, or each yielded for without one. */
function* decodeSteps(source?: WordSource): Steps<DecodedConfig> {
  const cursor = new ImageCursor(source);
  const { header, sliceOffset, typeOffset } = yield* readHeader(cursor);
  const simple = header.configType === "simple";
  const { extraParameters, highestAddress } = yield* readExtraParameters(cursor);
  const comlistStructures = yield* readComList(cursor, header.comlistOffset, simple, highestAddress);
  const logicTrees = simple ? [] : yield* readLogicTrees(cursor, header.logicOffset);
  const sliced = sliceOffset !== 0 ? yield* readSlices(cursor, sliceOffset) : [];
  const moduleTypes = typeOffset !== 0 ? yield* readModuleTypes(cursor, typeOffset, sliced) : undefined;
  return { header, extraParameters, comlistStructures, logicTrees, ...(moduleTypes ? { moduleTypes } : {}) };
}

/**
 * Walks a configuration image over a word source, asking for each word it needs once, one at a
 * time. Checks neither the magic, the size nor the checksum; fails on the first word it cannot use.
 */
export function decodeConfigImage(source: WordSource | readonly (number | undefined)[]): DecodedConfig {
  const wordAt: WordSource = typeof source === "function" ? source : (p) => source[p];
  const step = decodeSteps(wordAt).next();
  if (!step.done) throw new Error("Decoding waits for a word its source answers at once");
  return step.value;
}

/**
 * Decodes an image whose words are fetched on demand: each word the decoder needs is fetched once,
 * one at a time in the decoder's reading order, and the decoding goes on from where it waited.
 */
export async function decodeConfigImageFetching(fetch: (param: number) => Promise<number | undefined>): Promise<DecodedConfig> {
  const steps = decodeSteps();
  for (let step = steps.next(); ;) {
    if (step.done) return step.value;
    step = steps.next(await fetch(step.value));
  }
}
