import { twoDigits } from "../../util/twoDigits";

// The function test's time of day, which the ".scp" file holds as a fraction of a day.

const hourFraction = 0.0416666666666667;
const minuteFraction = 0.000694444444444;

/**
 * A time of day "H:MM" as the fraction of a day the file holds. Written with `String`, which gives
 * the shortest text that reads back as the same double; no time of day is small enough for an exponent.
 */
export function timeToDayFraction(time: string): string {
  const [, h, m] = /^(\d{1,2}):(\d{2})$/.exec(time) ?? ["", "12", "00"];
  return String(Number(h) * hourFraction + Number(m) * minuteFraction);
}

export function dayFractionToTime(fraction: number): string {
  const minutes = Math.floor(fraction / minuteFraction + 0.5);
  return `${twoDigits(Math.floor(minutes / 60))}:${twoDigits(minutes % 60)}`;
}
