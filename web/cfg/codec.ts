// The cfg text codec of the web interface: the hexadecimal formatter that every page uses for raw
// parameter numbers and words, the reader of plain cfg texts (position marks and values only), and
// the writer of word lists as cfg text, plain or wrapped for the central unit's configuration image.

/** The highest EEPROM parameter. */
export const maxCfgParameter = 16383;

const hexDigits = (value: number) => value.toString(16).toUpperCase().padStart(4, "0");

/** The prefix followed by each value in upper-case hexadecimal, at least four digits each, without separators. */
export function formatHexWords(values: number | readonly number[], prefix = "$"): string {
  return prefix + (typeof values === "number" ? [values] : values).map(hexDigits).join("");
}

const isHex = (text: string) => /^[0-9a-fA-F]{4}$/.test(text);
const isHexDigit = (c: string) => /^[0-9a-fA-F]$/.test(c);

/**
 * Reads a cfg text of "P" position marks and four-digit values into a dense word list from
 * parameter 0 up to the highest parameter written, unwritten parameters 0. Fails on the first
 * problem; comments and "R" blocks are not read.
 */
export function readCfgText(text: string): number[] {
  const words: number[] = [];
  const written = new Set<number>();
  let cursor = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === " " || c === "\t" || c === "\n" || c === "\r") {
      i++;
    } else if (c === "P" || c === "p") {
      const digits = text.slice(i + 1, i + 5);
      if (!isHex(digits)) throw new Error(`Invalid position format: expected Phhhh, got '${digits}'.`);
      // A mark may point past the last parameter; only a value written there fails.
      cursor = parseInt(digits, 16);
      i += 5;
    } else if (isHexDigit(c)) {
      const digits = text.slice(i, i + 4);
      if (!isHex(digits)) throw new Error(`Invalid parameter format: expected hhhh, got '${digits}'.`);
      if (cursor > maxCfgParameter) throw new Error(`paramCursor overflow (${formatHexWords(cursor)})`);
      if (written.has(cursor)) throw new Error(`Overwriting value at ${formatHexWords(cursor)} with ${digits}`);
      written.add(cursor);
      words[cursor] = parseInt(digits, 16);
      cursor++;
      i += 4;
    } else {
      throw new Error(`Unexpected char '${c}'.`);
    }
  }
  return Array.from(words, (w) => w ?? 0);
}

/** A sparse word list: an index without a word is not written. */
export type SparseWords = readonly (number | undefined)[];

/** The kinds of cfg text the writer makes: plain (no kind), or the central unit's configuration image. */
export type CfgTextKind = "velmoraConfig";

/** Plain cfg text: a "P" mark per run of consecutive words, 16 values to a line, a blank line where a run crosses a multiple of 256. */
function plainCfgText(words: SparseWords): string {
  let text = "";
  let previous: number | undefined;
  let column = 0;
  words.forEach((word, param) => {
    if (word === undefined) return;
    if (previous === undefined || param !== previous + 1) {
      if (previous !== undefined) text += "\n\n";
      text += "P" + hexDigits(param) + "\n";
      column = 0;
    } else if (param % 256 === 0) {
      text += "\n\n";
      column = 0;
    }
    if (column === 16) {
      text += "\n";
      column = 0;
    }
    if (column !== 0) text += " ";
    text += hexDigits(word);
    column++;
    previous = param;
  });
  return text + "\n";
}

const checksumHigh = 262;
const checksumLow = 263;
const watchdogWord = 66;
const indent = " ".repeat(8);
const indented = (lines: readonly string[]) => lines.map((line) => (line === "" ? "" : indent + line) + "\n").join("");

/**
 * The configuration image as the central unit takes it, written raw in the order of the text: the
 * unit's logic off and the checksum 0 first, then the image, then the checksum, the logic on
 * again, and the watchdog setting written once more with bit 15 set so that the unit applies it.
 */
function velmoraConfigText(words: SparseWords): string {
  const image = words.map((w, i) => (i === checksumHigh || i === checksumLow ? undefined : w));
  const word = (i: number) => hexDigits(words[i] ?? 0);
  return (
    "\n" +
    indented([
      "#@raw",
      "# Disable reboot and reordering of writes",
      "",
      "# Disable user logic and velmora task",
      "P0040",
      "0000 0000",
      "",
      "# Set checksum to 0000 0000 during upload",
      "P0106",
      "0000 0000",
    ]) +
    indent +
    plainCfgText(image) +
    "\n" +
    `P0106\n${word(checksumHigh)} ${word(checksumLow)}\n` +
    "\n" +
    indented([
      "# Re-enable user logic and velmora task",
      "P0040",
      "0001 0001",
      "",
      "# Trigger the central unit to apply its watchdog setting",
      "P0042",
      hexDigits(((words[watchdogWord] ?? 0) | 0x8000) & 0xffff),
    ]) +
    indent
  );
}

/** Writes the words as cfg text: plain without a kind, or wrapped for the central unit with "velmoraConfig". */
export function configToCfgText(words: SparseWords, kind?: CfgTextKind): string {
  switch (kind) {
    case undefined:
      return plainCfgText(words);
    case "velmoraConfig":
      return velmoraConfigText(words);
    default:
      throw new Error("Unhandled case: " + String(kind satisfies never));
  }
}
