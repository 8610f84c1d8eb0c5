// The bits of a word that a field's mask selects ("00F0", "FFFFFFFF": hexadecimal mask texts).

export type FieldWidth = 16 | 32;

/** The mask text as a number (0 when it is no hexadecimal number), limited to the field width. */
export function maskValue(maskHex: string, width: FieldWidth): number {
  if (!/^[0-9a-fA-F]+$/.test(maskHex.trim())) return 0;
  const mask = parseInt(maskHex.trim(), 16);
  return width === 32 ? mask % 2 ** 32 : mask & 0xffff;
}

const bitSet = (value: number, bit: number) => Math.floor(value / 2 ** bit) % 2 === 1;

/** How many bits the mask selects within the width. */
export function maskBitCount(maskHex: string, width: FieldWidth): number {
  const mask = maskValue(maskHex, width);
  let count = 0;
  for (let bit = 0; bit < width; bit++) if (bitSet(mask, bit)) count++;
  return count;
}

/** The masked bits of the value, packed; the highest mask bit gives the highest result bit. */
export function extractMaskedBits(value: number, maskHex: string, width: FieldWidth): number {
  const mask = maskValue(maskHex, width);
  let result = 0;
  for (let bit = width - 1; bit >= 0; bit--) {
    if (bitSet(mask, bit)) result = 2 * result + (bitSet(value, bit) ? 1 : 0);
  }
  return result;
}

/**
 * The old word with the mask's bits replaced by the new value's lowest bits, taken one by one
 * from the lowest mask bit up; surplus bits of the new value are dropped, a negative value counts
 * in two's complement.
 */
export function depositMaskedBits(newValue: number, maskHex: string, oldValue: number, width: FieldWidth): number {
  const mask = maskValue(maskHex, width);
  // Two's complement over the width: every bit the mask can take is then a plain bit.
  let rest = ((Math.trunc(newValue) % 2 ** width) + 2 ** width) % 2 ** width;
  let result = 0;
  for (let bit = 0; bit < width; bit++) {
    let b: boolean;
    if (bitSet(mask, bit)) {
      b = rest % 2 === 1;
      rest = Math.floor(rest / 2);
    } else {
      b = bitSet(oldValue, bit);
    }
    if (b) result += 2 ** bit;
  }
  return result;
}

/** The bit numbers the mask selects, lowest first. */
export function maskBits(maskHex: string, width: FieldWidth): number[] {
  const mask = maskValue(maskHex, width);
  const bits: number[] = [];
  for (let bit = 0; bit < width; bit++) if (bitSet(mask, bit)) bits.push(bit);
  return bits;
}
