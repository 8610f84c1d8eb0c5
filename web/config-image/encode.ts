import { pinPattern, weekdays, type Weekday } from "../catalogue";
import { compareAddresses, formatAddress } from "../client/address";
import type { ModuleAddress, Project } from "../project";

// The central unit's configuration image: a few settings words below 256 and, from 256 on, the
// header, the com list of records, the address slices, the module-type list and the type names.
// Pointers in the image are byte offsets from parameter 0.

/** A sparse word list by EEPROM parameter; an index without a word is not written. */
export type ConfigImage = (number | undefined)[];

/** The most words (one more than the highest parameter) an image may take. */
export const maxConfigImageLength = 16352;

export const configMagicVelmoraEdit = 0xcfda;
export const configMagicSimple = 0xc0de;
export const configVersion = 258;
export const extendedHeaderMarker = 0xaded;

export const recordCode = {
  exercise: 0xfe,
  damper_alarm_point: 0xda,
  fire_input: 0xf1,
  fire_output: 0xf0,
} as const;

/** Damper and alarm bits of a damper-alarm-point record. */
export const dapBits = { damper1: 1, damper2: 2, alarm: 4, regulating1: 16, regulating2: 32 } as const;
/** The run-indication bits of word 67. */
export const do4Bits = { fire: 8, sumAlarm: 4, nightMode: 2, functionTest: 1 } as const;
/** Function test started from outside, in place of weekday bits. */
export const modbusInputDayBit = 128;

const compilationError = (check: string) => new Error("Compilation assertion failed: " + check);

function check(ok: boolean, text: string): asserts ok {
  if (!ok) throw compilationError(text);
}

/**
 * A text field of n words: at most 2n − 1 characters by UTF-16 position, two to a word, the first in
 * the high byte; codes of 256 and above become "?"; the rest of the field is bytes 0.
 */
export function textField(text: string, words: number): number[] {
  const bytes = new Array<number>(2 * words).fill(0);
  for (let i = 0; i < Math.min(text.length, 2 * words - 1); i++) {
    const code = text.charCodeAt(i);
    bytes[i] = code < 256 ? code : 63;
  }
  return Array.from({ length: words }, (_, i) => (bytes[2 * i]! << 8) | bytes[2 * i + 1]!);
}

const isWhole = (n: unknown, min: number, max: number): n is number => typeof n === "number" && Number.isInteger(n) && n >= min && n <= max;

/** group × 256 + station, for a module address the central unit can reach. */
export function addressWord(address: ModuleAddress): number {
  const { group, station } = address;
  check(group !== undefined && group !== null, "Missing group");
  check(station !== undefined && station !== null, "Missing station");
  check(isWhole(group, 0, 63), "Group out of range");
  check(isWhole(station, 1, 63), "Station out of range");
  check([0, 61, 62, 63].includes(group), "Group should be standard.");
  return group * 256 + station;
}

const fireCellId = (id: number) => {
  check(isWhole(id, 1, 255), "Fire cell id out of range");
  return id;
};

/** The table of `configChecksum`: the common reflected CRC-32 table with its bit test reversed, each entry XOR 0xFF000000. */
export const configChecksumTable: readonly number[] = Array.from({ length: 256 }, (_, e) => {
  let t = e;
  for (let k = 0; k < 8; k++) t = t & 1 ? t >>> 1 : (t >>> 1) ^ 0xedb88320;
  return (t ^ 0xff000000) >>> 0;
});

/** The image's checksum over bytes, a CRC-32 variant that starts at 0 and has no final inversion. */
export function configChecksum(bytes: Iterable<number>): number {
  let c = 0;
  for (const b of bytes) c = (configChecksumTable[(c ^ b) & 0xff]! ^ (c >>> 8)) >>> 0;
  return c;
}

/** The words of an image under construction, with placeholders that are filled later. */
class ImageBuilder {
  readonly words: ConfigImage = new Array<number | undefined>(256).fill(undefined);
  private readonly open = new Set<number>();
  private readonly placeholders = new Set<number>();
  private stringsWritten = false;

  append(...words: number[]) {
    this.words.push(...words);
  }

  placeholder(): number {
    const index = this.words.length;
    this.words.push(undefined);
    this.open.add(index);
    this.placeholders.add(index);
    return index;
  }

  /** Fills the placeholder with the byte offset of the next word to be appended. */
  label(index: number) {
    check(this.placeholders.has(index), "Can't label what's not missing!");
    check(this.open.has(index), "Label pointer already filled at " + index);
    this.set(index, this.words.length * 2);
  }

  fill(index: number, value: number) {
    check(this.placeholders.has(index), "Can't fill in what's not missing!");
    check(this.open.has(index), "Value pointer already filled at " + index);
    this.set(index, value);
  }

  private set(index: number, value: number) {
    this.words[index] = value;
    this.open.delete(index);
  }

  /** Writes the module type keys once, labelling every placeholder that refers to a key. */
  writeStrings(references: Map<string, number[]>) {
    check(!this.stringsWritten, "String references already written");
    this.stringsWritten = true;
    for (const [key, placeholders] of references) {
      placeholders.forEach((p) => this.label(p));
      this.append(...textField(key, Math.ceil((key.length + 1) / 2)));
    }
  }

  checkFilled() {
    const open = [...this.open].map((i) => i.toString(16));
    check(open.length === 0, `Skipped params (${open.join(", ")}) not populated!`);
  }
}

const dayBit = (day: Weekday) => weekdays.find((w) => w.name === day)?.bit ?? 0;

function sizeError(length: number): Error {
  return new Error(
    [
      "The configuration is too large!",
      `Max: ${maxConfigImageLength}`,
      `Size: ${length} (${length - maxConfigImageLength} over limit)`,
      `Reduce size by ${((length / maxConfigImageLength) * 100 - 100).toFixed(1)}%`,
    ].join("\n"),
  );
}

/** The words that the checksum covers: 66, 67, 69, 70, 256 to 261, two zeros in place of the checksum, then 264 on. */
function checksumBytes(words: ConfigImage): number[] {
  const covered = [66, 67, 69, 70, 256, 257, 258, 259, 260, 261].map((i) => words[i]);
  covered.push(0, 0, ...words.slice(264));
  return covered.flatMap((w, i) => {
    check(w !== undefined, `Can't checksum undefined param at ${i.toString(16)}.`);
    return [w >>> 8, w & 0xff];
  });
}

/** Encodes a project as the central unit's configuration image; fails with the first check the project does not pass. */
export function encodeConfigImage(project: Project): ConfigImage {
  const { settings } = project;
  const image = new ImageBuilder();
  const { words } = image;

  const watchdog = settings.watchdogTimeout;
  check(watchdog !== undefined && watchdog !== null, "Watchdog is required");
  const { do4 } = settings;
  words[66] = watchdog & 0xff;
  words[67] =
    (do4.fire ? do4Bits.fire : 0) |
    (do4.sumAlarm ? do4Bits.sumAlarm : 0) |
    (do4.nightMode ? do4Bits.nightMode : 0) |
    (do4.functionTest ? do4Bits.functionTest : 0);
  words[69] = settings.language === "Swedish" ? 1 : 0;
  words[70] = 5;

  image.append(configMagicVelmoraEdit, configVersion);
  const totalSize = image.placeholder();
  const comListOffset = image.placeholder();
  const logicOffset = image.placeholder();
  check(pinPattern.test(settings.pin), "Pin should be 4 decimal digits.");
  image.append(parseInt(settings.pin, 16));
  const checksum = [image.placeholder(), image.placeholder()] as const;
  image.append(...textField(settings.projectName, 8), extendedHeaderMarker);
  const sliceOffset = image.placeholder();
  const typeOffset = image.placeholder();
  image.append(...new Array<number>(13).fill(0));

  image.label(comListOffset);
  for (const cell of project.fireCells) {
    const id = fireCellId(cell.id);
    const test = cell.functionTestSettings;
    let schedule: number[];
    if (test.option === "modbus_input") {
      schedule = [0, 0, modbusInputDayBit];
    } else {
      const [hour, minute] = test.selectedTime.split(":").map((side) => parseInt(side, 10));
      const days = test.selectedDays.reduce((bits, day) => bits | dayBit(day), 0);
      check(days !== 0, "No weekdays selected");
      schedule = [hour!, minute!, days];
    }
    image.append((recordCode.exercise << 8) + id, ...schedule, 0, 0, 0, 0, ...textField(cell.name, 8));
  }

  for (const module of project.modules) {
    if (module.type !== "Damper") continue;
    check(module.deviceType === "DMA-0_004" || module.deviceType === "DMA-1_004", "Only ORLA/PEVA are damper modules");
    check(module.associatedFirecells.length > 0, "Damper module needs fire cell");
    const [damper1, damper2] = module.dampers;
    for (const cell of module.associatedFirecells) {
      const id = fireCellId(cell);
      check(module.dampers.length <= 2, "Should be max 2 dampers.");
      const bits =
        (damper1?.enabled ? dapBits.damper1 : 0) | (damper2?.enabled ? dapBits.damper2 : 0) | (module.alarm.enabled ? dapBits.alarm : 0);
      const name = (point: { name: string } | undefined, fallback: string) => textField(point ? point.name || fallback : "", 8);
      image.append((recordCode.damper_alarm_point << 8) + id, bits, addressWord(module.address), 0, 0, 0, 0, 0);
      image.append(...textField(module.alarm.name || "Alarm", 8), ...name(damper1, "D1"), ...name(damper2, "D2"));
    }
  }

  const projectCells = new Set(project.fireCells.map((c) => c.id));
  for (const module of project.modules) {
    if (module.type !== "IO") continue;
    module.connections.forEach((connection) => {
      if (connection.action === "") return;
      const what = `IO module ${formatAddress(module.address)}, ${connection.type} #${connection.position}`;
      let code: number, parameter: number, bit: number;
      if (connection.action === "Fire Alarm Input")
        [code, parameter, bit] = [recordCode.fire_input, connection.inputParameter, connection.inputBit];
      else if (connection.action === "Fire Alarm Output")
        [code, parameter, bit] = [recordCode.fire_output, connection.outputParameter, connection.outputBit];
      else throw compilationError(`${what} unsupported action ${connection.action}`);
      check(connection.associatedFirecellIds.length > 0, `${what} have no firecells`);
      for (const id of connection.associatedFirecellIds) {
        check(isWhole(id, 1, 255), `${what} firecell ${id} is out of range`);
        check(projectCells.has(id), `${what} firecell ${id} does not exist`);
        image.append((code << 8) + id, 0, addressWord(module.address), parameter, 1 << bit, 0, 0, 0, ...textField(connection.name, 8));
      }
    });
  }
  image.append(0);
  image.fill(logicOffset, 0);

  const sorted = [...project.modules].sort((a, b) => compareAddresses(a.address, b.address));
  image.label(sliceOffset);
  let run: [number, number] | undefined;
  for (const module of sorted) {
    const word = addressWord(module.address);
    if (run && word >> 8 === run[1] >> 8 && word === run[1] + 1) {
      run[1] = word;
    } else {
      if (run) image.append(...run);
      run = [word, word];
    }
  }
  if (run) image.append(...run);
  image.append(0);

  image.label(typeOffset);
  const keyPlaceholders = new Map<string, number[]>();
  for (const module of sorted) {
    check(typeof module.deviceType === "string", "Unknown IO module cannot be uploaded");
    const list = keyPlaceholders.get(module.deviceType) ?? [];
    list.push(image.placeholder());
    keyPlaceholders.set(module.deviceType, list);
  }
  image.append(0);
  image.writeStrings(keyPlaceholders);

  if (words.length > maxConfigImageLength) throw sizeError(words.length);
  image.fill(totalSize, (words.length - 256) * 2);
  const sum = configChecksum(checksumBytes(words));
  image.fill(checksum[0], sum >>> 16);
  image.fill(checksum[1], sum & 0xffff);
  image.checkFilled();
  return words;
}
