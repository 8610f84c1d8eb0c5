// Decoding configuration images of the full 16,384 words: the images made to make a decoder work
// without end, and the largest well-formed image, read directly and fetched word by word (each
// fetch answered at once); beside them the Config Reader's logic rows and listing of the deepest
// tree and the project made of each image. Each figure is the median of its runs, printed with
// its ratio to the baseline measured in the same run: a plain loop that asks the same kind of word
// source for each of the 16,384 words once. The memory figure is the heap that one result keeps
// alive (an error keeps nothing).
//
//   bench/config_decode.sh              (CONFIG_BENCH_RUNS=50 by default)
import { decodeConfigImage, decodeConfigImageFetching, type WordSource } from "../web/config-image/decode";
import type { ConfigImage } from "../web/config-image/encode";
import { buildImage, ioRecord } from "../web/config-image/fixtures";
import {
  deepChildChain,
  imageWords,
  largeWellFormedImage,
  overlappingLogicNodes,
  recordsToTheEnd,
  sharedLongTypeName,
} from "../web/config-image/hostile";
import { projectFromConfig } from "../web/config-image/project";
import { logicCode, logicRows } from "../web/config-image/reader";
import { t } from "../web/config-image/testSupport";

const runs = Number(process.env.CONFIG_BENCH_RUNS ?? 50);
const gc = (globalThis as { gc?: () => void }).gc;
/** The result whose heap is measured, kept alive across the collection. */
let held: unknown;

/** I/O records at one address, each with all 16 bits: 16,000 one-bit records to sort by address. */
function recordsAtOneAddress(): ConfigImage {
  const count = Math.floor((imageWords - 1 - 288) / 16);
  const image = buildImage(
    {},
    Array.from({ length: count }, () => ioRecord(0xf1, 1, 0x0002, 9, 0xffff, "x")),
  );
  for (let at = image.length; at < imageWords; at++) image[at] = 0;
  return image;
}

/** Median milliseconds of `runs` calls after a few to warm up, and the kept heap of one result. */
async function measure(run: () => unknown): Promise<{ ms: number; kept: number; outcome: string }> {
  let outcome = "ok";
  const once = async () => {
    try {
      return await run();
    } catch (e) {
      outcome = (e as Error).message;
      return undefined;
    }
  };
  for (let i = 0; i < 3; i++) await once();
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await once();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  // Ten results kept at once, so that the collector's own noise is small beside them.
  gc?.();
  const before = process.memoryUsage().heapUsed;
  held = [];
  for (let i = 0; i < 10; i++) (held as unknown[]).push(await once());
  gc?.();
  const after = process.memoryUsage().heapUsed;
  held = undefined;
  return { ms: times[Math.floor(times.length / 2)]!, kept: Math.max(0, (after - before) / 10), outcome };
}

const source =
  (image: ConfigImage): WordSource =>
  (p) =>
    image[p];

const images = {
  "well-formed, largest": largeWellFormedImage(),
  "type names shared 8,192 times": sharedLongTypeName(),
  "overlapping logic nodes": overlappingLogicNodes(),
  "child chain 5,361 deep": deepChildChain(),
  "records to the last word": recordsToTheEnd(),
  "16,000 records at one address": recordsAtOneAddress(),
};

const baselineImage = new Array<number>(imageWords).fill(0x4142);
const baseline = await measure(() => {
  const wordAt = source(baselineImage);
  let sum = 0;
  for (let p = 0; p < imageWords; p++) sum += wordAt(p) ?? 0;
  return sum;
});

const rows: [string, Awaited<ReturnType<typeof measure>>][] = [];
for (const [name, image] of Object.entries(images)) {
  rows.push([`decode: ${name}`, await measure(() => decodeConfigImage(source(image)))]);
}
for (const name of ["well-formed, largest", "records to the last word"] as const) {
  const image = images[name];
  rows.push([`fetch:  ${name}`, await measure(() => decodeConfigImageFetching(async (p) => image[p]))]);
}
const deep = decodeConfigImage(images["child chain 5,361 deep"]);
rows.push(["rows and listing: child chain 5,361 deep", await measure(() => [logicRows(deep), logicCode(deep)])]);
for (const name of ["well-formed, largest", "type names shared 8,192 times", "16,000 records at one address"] as const) {
  const decoded = decodeConfigImage(images[name]);
  const quiet = console.warn;
  console.warn = () => {};
  rows.push([`project: ${name}`, await measure(() => projectFromConfig(decoded, t))]);
  console.warn = quiet;
}

const kib = (bytes: number) => `${(bytes / 1024).toFixed(0)} KiB`;
console.log(`config image decoding, median of ${runs} runs; image ${imageWords} words (${kib(2 * imageWords)})`);
console.log(`baseline (a loop over ${imageWords} words): ${(baseline.ms * 1000).toFixed(1)} µs`);
const width = Math.max(...rows.map(([name]) => name.length));
for (const [name, { ms, kept, outcome }] of rows) {
  const ratio = ms / baseline.ms;
  console.log(
    `${name.padEnd(width)}  ${ms.toFixed(2).padStart(8)} ms  ${ratio.toFixed(0).padStart(7)}x baseline  kept ${kib(kept).padStart(9)}  ${outcome}`,
  );
}
