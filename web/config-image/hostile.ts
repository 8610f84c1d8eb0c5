import { encodeConfigImage, type ConfigImage } from "./encode";
import { buildImage, exercise } from "./fixtures";
import { workedExample } from "./testSupport";

// For the tests and the benchmark: images of the full 16,384 words that a central unit could hand
// over to make a careless decoder do far more than read them, and a well-formed image as large as
// the format allows.

/** Parameters at and above this are outside the EEPROM. */
export const imageWords = 16384;

const fillFrom = (image: ConfigImage, at: number, words: readonly number[]) => words.forEach((w, i) => (image[at + i] = w));

/**
 * 8,192 modules whose type-list words all point at one text that runs to the image's end: each
 * entry reads the whole text again.
 */
export function sharedLongTypeName(): ConfigImage {
  const slices = 300;
  const types = 400;
  const entries = 8192;
  const text = types + entries + 8;
  const image = buildImage({ version: 258, slices: 2 * slices, types: 2 * types }, []);
  // Groups 1 to 32, each with all 256 stations (a first word 0 would end the list).
  fillFrom(image, slices, [...Array.from({ length: 32 }, (_, g) => [(g + 1) << 8, ((g + 1) << 8) | 0xff]).flat(), 0]);
  fillFrom(image, types, [...new Array<number>(entries).fill(2 * text), 0]);
  fillFrom(image, text, new Array<number>(imageWords - 1 - text).fill(0x4141));
  image[imageWords - 1] = 0;
  return image;
}

/** Logic nodes three words apart in one sibling chain, each claiming every word up to the image's end. */
export function overlappingLogicNodes(): ConfigImage {
  const start = 300;
  const image = buildImage({ logic: 2 * start }, []);
  for (let at = start; at + 3 <= imageWords; at += 3) {
    const last = at + 6 > imageWords;
    fillFrom(image, at, [0x0101, 2 * (imageWords - at), last ? 0 : 6]);
  }
  for (let at = image.length; at < imageWords; at++) image[at] = 0;
  return image;
}

/** Root nodes, each the only child of the one before, to the image's end: a tree thousands of levels deep. */
export function deepChildChain(): ConfigImage {
  const start = 300;
  const image = buildImage({ logic: 2 * start }, []);
  for (let at = start; at + 3 <= imageWords; at += 3) fillFrom(image, at, [0x0101, at + 6 > imageWords ? 6 : 0x8006, 0]);
  for (let at = image.length; at < imageWords; at++) image[at] = 0;
  return image;
}

/** Function-test records from word 288 to the image's end, the last word ending the com list. */
export function recordsToTheEnd(): ConfigImage {
  const count = Math.floor((imageWords - 1 - 288) / 16);
  const image = buildImage(
    {},
    Array.from({ length: count }, (_, i) => exercise(1 + (i % 255), 12, 0, 5, `Cell ${i}`)),
  );
  for (let at = 288 + 16 * count; at < imageWords; at++) image[at] = 0;
  return image;
}

/**
 * The worked example grown to the format's limit: its com list repeated until the image holds
 * 16,352 words, the slices and the type list after it as the encoder writes them.
 */
export function largeWellFormedImage(): ConfigImage {
  const project = workedExample();
  const [cell] = project.fireCells;
  // Each fire cell adds one 16-word function-test record.
  project.fireCells = Array.from({ length: 250 }, (_, i) => ({ ...cell!, id: i + 1, name: `Fire cell ${i + 1}` }));
  const damper = project.modules[0]!;
  project.modules = [
    ...project.modules,
    ...Array.from({ length: 60 }, (_, i) => ({
      ...damper,
      id: `damper-${i}`,
      address: { group: 61, station: i + 1 },
      associatedFirecells: project.fireCells.slice(0, 5 + (i % 3)).map((c) => c.id),
    })),
  ] as typeof project.modules;
  const image = encodeConfigImage(project);
  image[68] = 0;
  return image;
}
