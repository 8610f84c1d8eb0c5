import { maskBitCount, type FieldWidth } from "./mask";

// The numeric field's text rules: shown text, accepted input, range check and the raw value of a
// committed text.

export type NumericType = "ntDecimal" | "ntSignedDecimal" | "ntUnsigned" | "ntSigned" | "ntHexadecimal";

export interface NumericFormat {
  type: NumericType;
  mask: string;
  width: FieldWidth;
  scale: number;
  offset?: number;
  decimals?: number;
}

const isSigned = (type: NumericType) => type === "ntSigned" || type === "ntSignedDecimal";

/** The raw field value as a number: signed types read two's complement over the full width. */
export function signedRaw(raw: number, f: NumericFormat): number {
  return isSigned(f.type) && raw >= 2 ** (f.width - 1) ? raw - 2 ** f.width : raw;
}

/** The shown text and the value that the colour limits compare. */
export function formatNumeric(raw: number, f: NumericFormat): { text: string; value: number } {
  if (f.type === "ntHexadecimal") {
    const digits = Math.ceil(maskBitCount(f.mask, f.width) / 4);
    return { text: raw.toString(16).toUpperCase().padStart(digits, "0"), value: raw };
  }
  const value = signedRaw(raw, f) * f.scale + (f.offset ?? 0);
  return { text: value.toFixed(f.decimals ?? 0), value };
}

/** A change of the input text normalised (, → . and upper case), or undefined when refused. */
export function normaliseInput(text: string, type: NumericType): string | undefined {
  const normal = text.replaceAll(",", ".").toUpperCase();
  let pattern: RegExp;
  if (type === "ntHexadecimal") pattern = /^[0-9A-F]*$/;
  else if (type === "ntDecimal") pattern = /^[0-9]*(\.[0-9]*)?$/;
  else if (type === "ntSignedDecimal") pattern = /^-?[0-9]*(\.[0-9]*)?$/;
  else if (type === "ntSigned") pattern = /^-?[0-9]*$/;
  else pattern = /^[0-9]*$/;
  return pattern.test(normal) ? normal : undefined;
}

const parseText = (text: string, type: NumericType) =>
  type === "ntHexadecimal" ? (/^[0-9A-F]+$/.test(text) ? parseInt(text, 16) : NaN) : text.trim() === "" ? NaN : Number(text);

/** The limits of the field's values. */
export function numericRange(f: NumericFormat): { low: number; high: number } {
  const m = maskBitCount(f.mask, f.width);
  const hex = f.type === "ntHexadecimal";
  const k = hex ? 1 : f.scale;
  const o = hex ? 0 : (f.offset ?? 0);
  if (isSigned(f.type) && m === f.width) return { low: -(2 ** (f.width - 1)) * k + o, high: (2 ** (f.width - 1) - 1) * k + o };
  return { low: o, high: (2 ** m - 1) * k + o };
}

/** The validity message of an edit text: empty when it may be committed. */
export function checkNumeric(text: string, f: NumericFormat): string {
  const x = parseText(text, f.type);
  if (!Number.isFinite(x)) return "Value must be a number";
  const { low, high } = numericRange(f);
  if (x < low) return `Value must be greater than ${low}`;
  if (x > high) return `Value must be less than ${high}`;
  return "";
}

/** The raw value that a committed text stands for, or undefined when it is no finite number. */
export function rawFromText(text: string, f: NumericFormat): number | undefined {
  if (f.type === "ntHexadecimal") {
    const raw = parseText(text, f.type);
    return Number.isFinite(raw) ? raw : undefined;
  }
  const raw = Math.floor((Number(text) - (f.offset ?? 0)) / f.scale + 0.5);
  return text.trim() !== "" && Number.isFinite(raw) ? raw : undefined;
}
