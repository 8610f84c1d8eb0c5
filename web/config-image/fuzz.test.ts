import { describe, expect, it, vi } from "vitest";
import { random } from "../test/random";
import { decodeConfigImage, decodeConfigImageFetching, type WordSource } from "./decode";
import { encodeConfigImage, type ConfigImage } from "./encode";
import { projectFromConfig } from "./project";
import { t, workedExample } from "./testSupport";
import { generateProject } from "./testProjects";

// Random and mutated images: decoding always ends, with a project or with one of the decoder's
// errors, after a bounded number of reads.

const decoderErrors = [
  "Too large param cursor: ",
  "Read undefined at ",
  "Unexpected typeId ",
  "Invalid logic typeTypeCode: ",
  "Odd size in logic tree.",
  "Unknown logic typeCode: ",
  "Overran length: read: ",
  "Odd sibling in logic tree.",
  "Mismatched groups in address slice",
  "Invalid slice ",
  "Overlapping vadu address slices",
  "Type list is too short",
  "Logic node read twice at ",
  "Overlapping logic nodes at ",
  "Logic node at ",
  "Type list is longer than the image: ",
  "Overlapping type names at ",
  "Type name at ",
];

/** Each parameter of the EEPROM asked for once at most, whatever the image holds. */
const readLimit = 16384;

/** A logic tree at word 400: a root, an "or" with two inputs, and a parameter write. */
function logicImage(): ConfigImage {
  const image = encodeConfigImage(workedExample());
  image[68] = 0;
  image[260] = 800;
  const tree = [
    0x0101,
    0x8006,
    0,
    0x0202,
    0x8008,
    2 * 18,
    0,
    0x0a0a,
    14,
    14,
    0,
    1,
    1,
    0,
    0x0d0d,
    14,
    0,
    0,
    2,
    2,
    0,
    0x1f1f,
    20,
    0,
    4,
    3,
    0,
    5,
    300,
    301,
    0,
  ];
  tree.forEach((w, i) => (image[400 + i] = w));
  return image;
}

function bases(): ConfigImage[] {
  const list = [logicImage()];
  for (let seed = 1; seed <= 6; seed++) {
    const image = encodeConfigImage(generateProject(seed));
    image[68] = 0;
    list.push(image);
  }
  return list;
}

function mutate(base: ConfigImage, seed: number): ConfigImage {
  const r = random(seed);
  const image = [...base];
  const length = Math.max(image.length, 420);
  const interesting = () =>
    r.pick([
      () => r.int(0x10000),
      () => r.int(24),
      () => 0x0101 * r.int(32),
      () => 0x8000 | (2 * r.int(40)),
      () => 2 * (256 + r.int(length - 256)),
      () => (r.pick([0, 61, 62, 63, 64, 200]) << 8) | r.int(70),
    ])();
  for (let n = 1 + r.int(8); n > 0; n--)
    image[r.chance(0.3) ? r.pick([259, 260, 273, 274, 257, 256]) : 256 + r.int(length - 256 + 8)] = interesting();
  if (r.chance(0.2)) image.length = 256 + r.int(image.length - 256);
  if (r.chance(0.1)) image[r.int(image.length)] = undefined;
  return image;
}

function randomImage(seed: number): ConfigImage {
  const r = random(seed);
  const image: ConfigImage = new Array(256 + r.int(800)).fill(0).map(() => (r.chance(0.5) ? r.int(0x10000) : r.int(16)));
  [66, 67, 68, 69, 70].forEach((p) => (image[p] = r.int(0x10000)));
  image[256] = r.pick([0xcfda, 0xc0de, r.int(0x10000)]);
  image[257] = r.pick([257, 258, r.int(0x10000)]);
  image[259] = 2 * (256 + r.int(image.length - 256));
  return image;
}

/** Decodes the image and makes a project of it; gives the outcome and the number of reads. */
function run(image: ConfigImage): { outcome: "project" | string; reads: number } {
  let reads = 0;
  const source: WordSource = (p) => (reads++, image[p]);
  try {
    const project = projectFromConfig(decodeConfigImage(source), t, () => {});
    expect(Array.isArray(project.modules)).toBe(true);
    return { outcome: "project", reads };
  } catch (e) {
    expect(e).toBeInstanceOf(Error);
    const message = (e as Error).message;
    expect(
      decoderErrors.some((p) => message.startsWith(p)),
      message,
    ).toBe(true);
    return { outcome: message, reads };
  }
}

describe("decoding outside images", () => {
  it("ends with a project or a decoder error for mutated and random images", { timeout: 30_000 }, () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const outcomes = new Map<string, number>();
    let most = 0;
    const count = (image: ConfigImage) => {
      const { outcome, reads } = run(image);
      const kind = decoderErrors.find((p) => outcome.startsWith(p)) ?? outcome;
      outcomes.set(kind, (outcomes.get(kind) ?? 0) + 1);
      most = Math.max(most, reads);
    };
    const all = bases();
    for (let seed = 1; seed <= 1500; seed++) count(mutate(all[seed % all.length]!, seed));
    for (let seed = 1; seed <= 300; seed++) count(randomImage(seed));
    expect(most).toBeLessThanOrEqual(readLimit);
    // The mutations reach the decoder's paths: projects and most of its errors.
    expect(outcomes.get("project")).toBeGreaterThan(100);
    expect([...outcomes.keys()].length).toBeGreaterThan(9);
  });

  it("stops a logic tree whose nodes share children instead of walking it for ever", () => {
    const image = logicImage();
    // 30 nodes, each with its first child and its next sibling at the same place: 2^30 visits without the guard.
    for (let i = 0; i < 30; i++) [0x0101, i < 29 ? 0x8006 : 6, i < 29 ? 6 : 0].forEach((w, k) => (image[400 + 3 * i + k] = w));
    const { outcome, reads } = run(image);
    expect(outcome).toBe("Logic node read twice at 487");
    expect(reads).toBeLessThan(1000);
  });

  it("fetches each word at most once and decodes a mutated image as the direct reading does", async () => {
    const all = bases();
    for (let seed = 1; seed <= 25; seed++) {
      const image = mutate(all[0]!, seed);
      const fetched: number[] = [];
      const direct = (() => {
        try {
          return decodeConfigImage(image);
        } catch (e) {
          return e as Error;
        }
      })();
      const fetching = await decodeConfigImageFetching(async (p) => (fetched.push(p), image[p])).catch((e: Error) => e);
      expect(fetching, `seed ${seed}`).toEqual(direct);
      expect(new Set(fetched).size, `seed ${seed}`).toBe(fetched.length);
    }
  });
});
