import { describe, expect, it } from "vitest";
import { decodeConfigImage, decodeConfigImageFetching, type DecodedConfig, type WordSource } from "./decode";
import type { ConfigImage } from "./encode";
import { buildImage } from "./fixtures";
import { deepChildChain, imageWords, largeWellFormedImage, overlappingLogicNodes, recordsToTheEnd, sharedLongTypeName } from "./hostile";
import { logicCode, logicRows } from "./reader";

// Images that a central unit or a cfg file may hold but that no encoder writes: each decodes or
// fails after asking for each of its words at most once, and what it decodes to is no larger than
// a small multiple of the image.

/** Decodes over a source that counts what it is asked. */
function decodeCounting(image: ConfigImage): { outcome: DecodedConfig | Error; asked: number[] } {
  const asked: number[] = [];
  const source: WordSource = (p) => (asked.push(p), image[p]);
  try {
    return { outcome: decodeConfigImage(source), asked };
  } catch (e) {
    return { outcome: e as Error, asked };
  }
}

/**
 * The size of a decoded image: one per number, flag and list or object, plus the length of each
 * distinct text once (a text that many entries share is held once). Walked without recursion, as
 * its trees may be deep.
 */
function outputSize(value: unknown): number {
  const texts = new Set<string>();
  let size = 0;
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const v = stack.pop();
    size++;
    if (typeof v === "string") texts.add(v);
    else if (Array.isArray(v)) stack.push(...v);
    else if (v && typeof v === "object") stack.push(...Object.values(v));
  }
  for (const text of texts) size += text.length;
  return size;
}

/** What no decoding of an image of 16,384 words may exceed. */
const outputLimit = 40 * imageWords;

function expectBounded(asked: readonly number[]) {
  expect(new Set(asked).size).toBe(asked.length);
  expect(asked.length).toBeLessThanOrEqual(imageWords);
}

describe("images made to make the decoder work without end", () => {
  it("reads a type name that 8,192 modules share once, and holds it once", () => {
    const { outcome, asked } = decodeCounting(sharedLongTypeName());
    expectBounded(asked);
    const decoded = outcome as DecodedConfig;
    expect(decoded.moduleTypes).toHaveLength(8192);
    expect(new Set(decoded.moduleTypes!.map((m) => m.key)).size).toBe(1);
    expect(decoded.moduleTypes![0]!.key).toBe("A".repeat(2 * (imageWords - 1 - 8600)));
    expect(decoded.moduleTypes!.at(-1)).toMatchObject({ address: { group: 32, station: 255 } });
    expect(outputSize(decoded)).toBeLessThan(outputLimit);
  });

  it("refuses logic nodes that claim each other's words", () => {
    const { outcome, asked } = decodeCounting(overlappingLogicNodes());
    expect(outcome).toEqual(new Error("Overlapping logic nodes at 303"));
    expectBounded(asked);
  });

  it("reads a chain of 5,361 nested nodes, and lists it in rows and code no deeper than it draws", () => {
    const { outcome, asked } = decodeCounting(deepChildChain());
    expectBounded(asked);
    const decoded = outcome as DecodedConfig;
    let depth = 0;
    for (let node = decoded.logicTrees[0]; node?.children[0]; node = node.children[0]) depth++;
    expect(depth).toBe(5360);
    expect(outputSize(decoded)).toBeLessThan(outputLimit);
    const rows = logicRows(decoded);
    expect(rows).toHaveLength(5361);
    expect(rows.slice(31, 34).map((r) => r.Tree)).toEqual(["#".repeat(31), "#".repeat(32), "#".repeat(32) + " (33)"]);
    expect(rows.at(-1)!.Tree).toBe("#".repeat(32) + " (5360)");
    const code = logicCode(decoded);
    const lines = code.split("\n");
    expect(lines).toHaveLength(2 + 5361 + 1);
    expect(lines.slice(2 + 31, 2 + 34)).toEqual([31, 32, 32].map((n) => "  ".repeat(n) + "cache = []"));
    expect(code.endsWith("\n" + "  ".repeat(32) + "cache = []\n")).toBe(true);
    // Both within a small multiple of the image.
    expect(rows.reduce((n, r) => n + Object.values(r).join("").length, 0)).toBeLessThan(outputLimit);
    expect(code.length).toBeLessThan(outputLimit);
  });

  it("fetches a com list that runs to the image's end once, word by word in reading order", async () => {
    const image = recordsToTheEnd();
    const direct = decodeCounting(image);
    const fetched: number[] = [];
    const decoded = await decodeConfigImageFetching(async (p) => (fetched.push(p), image[p]));
    expect(fetched).toEqual(direct.asked);
    expectBounded(fetched);
    // The header (version 257: 16 words), the settings words and 1,005 records with the closing word.
    expect(fetched.length).toBe(16 + 5 + 16 * 1005 + 1);
    expect(decoded.comlistStructures).toHaveLength(1005);
    expect(decoded).toEqual(direct.outcome);
  });

  it("decodes a well-formed image of the largest size as the direct reading does, fetched once", async () => {
    const image = largeWellFormedImage();
    expect(image.length).toBeGreaterThan(15_000);
    const direct = decodeCounting(image);
    expectBounded(direct.asked);
    const fetched: number[] = [];
    await expect(decodeConfigImageFetching(async (p) => (fetched.push(p), image[p]))).resolves.toEqual(direct.outcome);
    expect(fetched).toEqual(direct.asked);
  });
});

const put = (image: ConfigImage, at: number, words: readonly number[]) => {
  words.forEach((w, i) => (image[at + i] = w));
  return image;
};
const withLogic = (at: number, words: readonly number[]) => buildImage({ logic: 2 * at }, [], { [at]: words });
const withTypes = (slices: readonly number[], types: readonly number[], blocks: Record<number, readonly number[]> = {}) =>
  buildImage({ version: 258, slices: 2 * 600, types: 2 * 700 }, [], { 600: [...slices, 0], 700: types, ...blocks });

describe("what the format cannot hold", () => {
  it.each<[string, () => ConfigImage]>([
    // A node whose sibling starts inside it.
    ["Overlapping logic nodes at 402", () => withLogic(400, [0x0101, 16, 4, 0, 0, 0, 0, 0])],
    // A sibling inside the first child of the node before it.
    ["Overlapping logic nodes at 404", () => withLogic(400, [0x0101, 0x8006, 8, 0x0101, 10, 0, 0, 0])],
    ["Logic node at 16380 runs past the end of the image", () => withLogic(16380, [0x0101, 20, 0])],
    [
      "Type list is longer than the image: 256 entries from 16200",
      () => buildImage({ version: 258, slices: 2 * 600, types: 2 * 16200 }, [], { 600: [0x0100, 0x01ff, 0] }),
    ],
    // The second name starts in the middle of the first.
    ["Overlapping type names at 721", () => withTypes([1, 2], [2 * 720, 2 * 721, 0], { 720: [0x4142, 0x4344, 0x4500] })],
    // The first name runs into the second.
    ["Overlapping type names at 720", () => withTypes([1, 2], [2 * 721, 2 * 720, 0], { 720: [0x4142, 0x4344, 0x4500] })],
    [
      "Type name at 16380 runs past the end of the image",
      () => put(withTypes([1, 1], [2 * 16380, 0]), 16380, [0x4141, 0x4141, 0x4141, 0x4141]),
    ],
    ["Logic node read twice at 403", () => withLogic(400, [0x0101, 0x8006, 6, 0x0101, 6, 0])],
  ])("refuses with %j", (message, image) => {
    const { outcome, asked } = decodeCounting(image());
    expect(outcome).toEqual(new Error(message));
    expectBounded(asked);
  });

  it("lets two modules of one model share a type name", () => {
    const decoded = decodeConfigImage(withTypes([1, 2], [2 * 720, 2 * 720, 0], { 720: [0x494f, 0x4100] }));
    expect(decoded.moduleTypes).toEqual([
      { address: { group: 0, station: 1 }, key: "IOA" },
      { address: { group: 0, station: 2 }, key: "IOA" },
    ]);
  });
});
