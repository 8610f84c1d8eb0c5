// Ranges text of the number picker: "1-3, 5" for 1, 2, 3 and 5.

/** The chosen numbers in order; runs of three or more as "a-b", the rest joined by ", ". */
export function formatRanges(numbers: readonly number[]): string {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length;) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j]! + 1) j++;
    if (j - i >= 2) parts.push(`${sorted[i]}-${sorted[j]}`);
    else for (let k = i; k <= j; k++) parts.push(String(sorted[k]));
    i = j + 1;
  }
  return parts.join(", ");
}

// A number, optionally a dash (hyphen-minus, en dash, em dash, minus sign or hyphen) between
// optional white space, and a second number.
const term = /(\d+)(?:\s*[-\u2013\u2014\u2212\u2010]\s*(\d+))?/g;

/**
 * Reads a ranges text tolerantly: each number that lies within the options' span is taken, and
 * after "a-b" every number after a up to b (capped at the largest option). The result holds the
 * options taken, in option order.
 */
export function parseRanges(text: string, options: readonly number[]): number[] {
  if (options.length === 0) return [];
  const smallest = Math.min(...options);
  const largest = Math.max(...options);
  const taken = new Set<number>();
  for (const match of text.matchAll(term)) {
    const first = Number(match[1]);
    if (first >= smallest && first <= largest) taken.add(first);
    if (match[2] !== undefined) {
      const last = Math.min(Number(match[2]), largest);
      for (let n = Math.max(first + 1, smallest); n <= last; n++) taken.add(n);
    }
  }
  return options.filter((n) => taken.has(n));
}

/**
 * The choice while (or after) a drag stroke: every option between the stroke's lowest and
 * highest number becomes chosen when the stroke began on an unchosen number, and unchosen when
 * it began on a chosen one; the others keep their state.
 */
export function applyStroke(
  value: readonly number[],
  options: readonly number[],
  stroke: { first: number; numbers: readonly number[] },
): number[] {
  const chosen = new Set(value);
  const choose = !chosen.has(stroke.first);
  const lo = Math.min(stroke.first, ...stroke.numbers);
  const hi = Math.max(stroke.first, ...stroke.numbers);
  return options.filter((n) => (n >= lo && n <= hi ? choose : chosen.has(n)));
}

export function sameNumbers(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((n, i) => n === b[i]);
}

/** Two digits at least, padded with a leading zero. */
export { twoDigits } from "../util/twoDigits";
