import { textField, type ConfigImage } from "./encode";

// For the tests: configuration images built record by record.

export interface HeaderOptions {
  magic?: number;
  version?: number;
  comList?: number;
  logic?: number;
  slices?: number;
  types?: number;
  word68?: number;
  language?: number;
  watchdog?: number;
  do4?: number;
  pin?: number;
  name?: string;
}

export const name8 = (text: string) => textField(text, 8);

export const exercise = (cell: number, hour: number, min: number, days: number, name = "") => [
  0xfe00 | cell,
  hour,
  min,
  days,
  0,
  0,
  0,
  0,
  ...name8(name),
];
export const ioRecord = (code: number, cell: number, addr: number, param: number, mask: number, name = "") => [
  (code << 8) | cell,
  0,
  addr,
  param,
  mask,
  0,
  0,
  0,
  ...name8(name),
];
export const dap = (cell: number, bits: number, addr: number, alarm = "", damper1 = "", damper2 = "") => [
  0xda00 | cell,
  bits,
  addr,
  0,
  0,
  0,
  0,
  0,
  ...name8(alarm),
  ...name8(damper1),
  ...name8(damper2),
];
export const moveRam = (src: number, srcPar: number, srcMask: number, dest: number, destPar: number, destMask: number, name = "") => [
  0xdd00,
  src,
  srcPar,
  srcMask,
  dest,
  destPar,
  destMask,
  0,
  ...name8(name),
];

/** An image with the header of the options, the com list from word 288 (unless moved) and further blocks of words. */
export function buildImage(
  options: HeaderOptions,
  records: readonly (readonly number[])[],
  blocks: Record<number, readonly number[]> = {},
): ConfigImage {
  const { magic = 0xcfda, version = 257, comList = 576, logic = 0, slices = 0, types = 0 } = options;
  const image: ConfigImage = [];
  const put = (at: number, words: readonly number[]) => words.forEach((w, i) => (image[at + i] = w));
  put(66, [options.watchdog ?? 30, options.do4 ?? 0, options.word68 ?? 0, options.language ?? 0, 5]);
  put(256, [magic, version, 0, comList, logic, options.pin ?? 0x1234, 0, 0, ...name8(options.name ?? "Test")]);
  if (version >= 258 && version <= 512) put(272, [0xaded, slices, types, ...new Array<number>(13).fill(0)]);
  put(comList / 2, [...records.flat(), 0]);
  for (const [at, words] of Object.entries(blocks)) put(Number(at), words);
  return image;
}
