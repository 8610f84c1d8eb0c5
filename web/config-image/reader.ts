import { formatHexWords, readCfgText } from "../cfg/codec";
import { formatAddress } from "../client/address";
import { decodeConfigImage, decodeConfigImageFetching, type DecodedConfig, type LogicFlag, type LogicNode } from "./decode";
import { exampleConfigCfg } from "./example";
import { twoDigits } from "../util/twoDigits";

// What the Config Reader page reads and shows: the source of an image, and the rows and listing
// made of a decoded image.

/** Nothing chosen (the built-in example), a central unit's socket address, or a cfg text. */
export type ConfigSource = undefined | { ip: string } | { cfg: string };

/** A bus operation's answer, as the local-server client gives it. */
export type WordResult = { type: "ok"; value: number } | { type: "error"; error: string };

/** The gateway connection to a central unit that the page reads the image through. */
export interface CentralConnection {
  /** One EEPROM word of the central unit. */
  readParameter(param: number): Promise<WordResult>;
  disconnect(): unknown;
}

export type ConnectCentral = (socketAddr: string) => CentralConnection;

/** Reads and decodes the image of the source; a central unit's connection is closed whatever the outcome. */
export async function readConfigSource(source: ConfigSource, connect: ConnectCentral): Promise<DecodedConfig> {
  if (source && "ip" in source) {
    const connection = connect(source.ip);
    try {
      return await decodeConfigImageFetching(async (param) => {
        const result = await connection.readParameter(param);
        return result.type === "ok" ? result.value : undefined;
      });
    } finally {
      await connection.disconnect();
    }
  }
  return decodeConfigImage(readCfgText(source ? source.cfg : exampleConfigCfg));
}

export const hex = (value: number | readonly number[]) => formatHexWords(value);

/** The header table: headings and values. */
export function headerCells({ header }: DecodedConfig): [string, string][] {
  return [
    ["magicId", hex(header.magicId)],
    ["version", hex(header.version)],
    ["totalSize", hex(header.totalSize)],
    ["comlistOffset", hex(header.comlistOffset)],
    ["logicOffset", hex(header.logicOffset)],
    ["pinCode", hex(header.pinCode)],
    ["configChecksum", hex(header.configChecksum)],
    ["projectName", header.projectName],
  ];
}

export function settingsRows({ extraParameters: e }: DecodedConfig): [string, string][] {
  return [
    ["Watchdog", `${e.watchdog} s`],
    ["DO4 (driftcfg)", hex(e.do4CfgParam)],
    ["Langauge", `${e.language} (${hex(e.languageId)})`],
    ["Excercise interval", `${e.excerciseInterval} s`],
  ];
}

export const comListColumns = [
  "id",
  "type",
  "fireCell",
  "time",
  "days",
  "param",
  "DAP-bits",
  "bitmask",
  "polarity",
  "dest",
  "damper1",
  "damper2",
  "alarm",
] as const;
export type ComListRow = Record<(typeof comListColumns)[number], string>;

const dayLetters = ["M", "T", "W", "T", "F", "S", "S"];

/** One row per com-list record. */
export function comListRows({ comlistStructures }: DecodedConfig): ComListRow[] {
  return comlistStructures.map((r) => {
    const row: ComListRow = Object.fromEntries(comListColumns.map((c) => [c, ""])) as ComListRow;
    row.type = r.type;
    switch (r.type) {
      case "exercise":
        row.id = r.name;
        row.fireCell = String(r.fireCell);
        row.time = `${twoDigits(r.hour)}:${twoDigits(r.min)}`;
        row.days = dayLetters.map((letter, i) => ((r.weekdaysBitmap & (1 << i)) !== 0 ? letter : "-")).join("");
        break;
      case "move_ram":
        row.id = r.id;
        row.param = `${formatAddress(r.srcVaduAddr)} ${hex(r.srcPar)}`;
        row.bitmask = hex(r.srcMask);
        row.dest = `${formatAddress(r.destVaduAddr)} ${hex(r.destPar)} Mask: ${hex(r.destMask)}`;
        break;
      case "damper_alarm_point": {
        const bits = r.dapStruct;
        row.fireCell = String(r.fireCell);
        row["DAP-bits"] = [
          [bits.damper1, "D1 "],
          [bits.damper2, "D2 "],
          [bits.alarm, "AL "],
          [bits.regulating1, "R1 "],
          [bits.regulating2, "R2 "],
        ]
          .filter(([set]) => set)
          .map(([, text]) => text)
          .join("");
        row.bitmask = hex(r.logicBitmask);
        row.damper1 = r.damper1Id;
        row.damper2 = r.damper2Id;
        row.alarm = r.alarmId;
        break;
      }
      default:
        row.id = r.id;
        row.fireCell = String(r.fireCell);
        row.param = `${formatAddress(r.vaduAddr)} ${hex(r.parameter)}`;
        row.bitmask = hex(r.bitmask);
        row.polarity = hex(r.polarity);
    }
    return row;
  });
}

export const logicColumns = [
  "Tree",
  "Position",
  "Type",
  "Invert",
  "UseFailState",
  "CallDAP",
  "CompleteBooleanEvaluation",
  "TriggerOn",
  "InvertChildren",
  "CacheIndex",
  "CacheMask",
  "FailState",
  "VaduAddr",
  "Parameter",
  "ErrorParameter",
  "ErrorMask",
  "Raw",
] as const;
export type LogicRow = Record<(typeof logicColumns)[number], string>;

const flagColumns: [LogicFlag, (typeof logicColumns)[number]][] = [
  ["invert", "Invert"],
  ["useFailState", "UseFailState"],
  ["callDAP", "CallDAP"],
  ["completeBooleanEvaluation", "CompleteBooleanEvaluation"],
  ["triggerOn", "TriggerOn"],
  ["invertChildren", "InvertChildren"],
];

const optionalHex = (value: number | undefined) => (value === undefined ? "" : hex(value));

/**
 * The deepest level that the table and the listing draw as such (one "#", two blanks of indent per
 * level). Real trees stay far above it; a tree thousands of levels deep, which an image can hold,
 * would otherwise make both grow with the square of its depth. Deeper nodes are drawn at this
 * depth, the table's with their level written out.
 */
export const drawnDepth = 32;

/** The "Tree" column: one "#" per ancestor. */
export const treeMarks = (depth: number) => (depth <= drawnDepth ? "#".repeat(depth) : `${"#".repeat(drawnDepth)} (${depth})`);

/**
 * Each node of the trees with the number of its ancestors, depth first: each node, then its
 * children's subtrees in order. A walk of its own rather than recursion: the trees of an image
 * may be thousands of levels deep.
 */
function* depthFirst(trees: readonly LogicNode[]): Generator<[LogicNode, number]> {
  const stack: [LogicNode, number][] = trees.map((tree): [LogicNode, number] => [tree, 0]).reverse();
  while (stack.length > 0) {
    const [node, depth] = stack.pop()!;
    yield [node, depth];
    for (let i = node.children.length - 1; i >= 0; i--) stack.push([node.children[i]!, depth + 1]);
  }
}

/** One row per node of every tree, depth first: each node, then its children's subtrees in order. */
export function logicRows({ logicTrees }: DecodedConfig): LogicRow[] {
  const rows: LogicRow[] = [];
  for (const [node, depth] of depthFirst(logicTrees)) {
    const row = {
      Tree: treeMarks(depth),
      Position: hex(node.position),
      Type: `${node.type} (${node.size})`,
      CacheIndex: node.cacheIndex === undefined ? "" : String(node.cacheIndex),
      CacheMask: optionalHex(node.cacheMask),
      FailState: optionalHex(node.failState),
      VaduAddr: node.vaduAddr ? formatAddress(node.vaduAddr) : "",
      Parameter: optionalHex(node.parameter),
      ErrorParameter: optionalHex(node.errorParameter),
      ErrorMask: optionalHex(node.errorMask),
      Raw: node.rawParameters.map((w) => hex(w)).join(" "),
    } as LogicRow;
    for (const [flag, column] of flagColumns) {
      const value = node.flags?.[flag];
      row[column] = value === undefined ? "" : String(value);
    }
    rows.push(row);
  }
  return rows;
}

const outputTypes = new Set([
  "vaduOutputBitOr",
  "vaduOutputBitAnd",
  "vaduOutputWordOr",
  "vaduOutputWordAnd",
  "vaduOutputBit",
  "vaduOutputWord",
]);

/**
 * A pseudo-code listing of the first logic tree; empty without one; each level indented by two
 * blanks (down to `drawnDepth`). It is written by a list of steps still to take rather than by
 * recursion (a tree may be thousands of levels deep): a node's step writes its opening line and
 * puts the steps of its children and its closing lines in front of the rest, so that everything
 * comes out in the order of a depth-first walk.
 */
export function logicCode({ logicTrees }: DecodedConfig): string {
  const root = logicTrees[0];
  if (!root) return "";
  const lines = ["stack = []", "R = 0"];
  let labels = 0;
  const cached = (node: LogicNode) => `cache[${node.cacheIndex} mask 0x${(node.cacheMask ?? 0).toString(16).padStart(4, "0")}]`;
  /** Steps still to take, the next one last. */
  const steps: (() => void)[] = [];
  const next = (...first: (() => void)[]) => {
    for (let i = first.length - 1; i >= 0; i--) steps.push(first[i]!);
  };

  const write = (node: LogicNode, depth: number) => {
    const line = (text: string) => lines.push("  ".repeat(Math.min(depth, drawnDepth)) + text);
    let label: number | undefined;
    const labelNumber = () => (label ??= labels++);
    const child = (c: LogicNode) => () => write(c, depth + 1);
    const each = (after: (last: boolean) => void) =>
      node.children.flatMap((c, i) => [() => line("stack.push(R)"), child(c), () => after(i === node.children.length - 1)]);
    const jumping = (operator: string, jump: string) =>
      each((last) => {
        line(`R = R ${operator} stack.pop()`);
        if (!node.flags?.completeBooleanEvaluation && !last) line(`${jump} goto label${labelNumber()}`);
      });
    const addr = node.vaduAddr ? formatAddress(node.vaduAddr) : "";

    switch (node.type) {
      case "root":
        line("cache = []");
        break;
      case "or":
      case "vaduOutputBitOr":
      case "vaduOutputWordOr":
        line("R = 0");
        break;
      case "and":
      case "vaduOutputBitAnd":
      case "vaduOutputWordAnd":
        line("R = 0xFFFF");
        break;
      case "vaduInputBit":
      case "vaduInputWord":
        line(`R = ${cached(node)}`);
        break;
    }
    let children: (() => void)[] = [];
    switch (node.type) {
      case "root":
      case "readCache":
      case "writeCache":
        children = node.children.map(child);
        break;
      case "or":
      case "vaduOutputBitOr":
        children = jumping("|", "if(R)");
        break;
      case "and":
      case "vaduOutputBitAnd":
        children = jumping("&", "if(!R)");
        break;
      case "vaduOutputWordOr":
        children = each(() => line("R = R | stack.pop()"));
        break;
      case "vaduOutputWordAnd":
        children = each(() => line("R = R & stack.pop()"));
        break;
      case "vaduInputBit":
      case "vaduInputWord":
        children = each(() => line("R = stack.pop()"));
        break;
      case "vaduOutputBit":
      case "vaduOutputWord":
        line("R = 0");
        children = node.children.slice(0, 1).map(child);
        break;
      case "vaduParReadCache":
        line(`cache[${node.cacheIndex}] = ${node.flags?.callDAP ? "readDAP(" : `readParam(${node.parameter}, `}${addr})`);
        break;
      case "vaduParWriteCache":
        line(`${node.flags?.callDAP ? "writeDAP(" : `writeParam(${node.parameter}, `}${addr}, cache[${node.cacheIndex}])`);
        break;
    }
    next(...children, () => {
      if (label !== undefined) line(`label${label}:`);
      if (outputTypes.has(node.type)) line(`${cached(node)} = R`);
    });
  };
  next(() => write(root, 0));
  while (steps.length > 0) steps.pop()!();
  return lines.join("\n") + "\n";
}
