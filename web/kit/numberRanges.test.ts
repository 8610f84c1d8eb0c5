import { range } from "../util/range";
import { describe, expect, it } from "vitest";
import { applyStroke, formatRanges, parseRanges } from "./numberRanges";

const fireCells = range(1, 100);

describe("ranges text", () => {
  it.each([
    [[1, 2, 3, 5], "1-3, 5"],
    [[1, 2, 4, 5, 6], "1, 2, 4-6"],
    [[5, 3, 4], "3-5"],
    [[7], "7"],
    [[], ""],
    [[1, 3, 5, 6, 7, 8, 20, 21], "1, 3, 5-8, 20, 21"],
  ])("writes %j as %j", (numbers, text) => {
    expect(formatRanges(numbers)).toBe(text);
  });

  it.each([
    ["1-3, 5", [1, 2, 3, 5]],
    ["7-3", [7]],
    ["5 - 200", range(5, 100)],
    ["0, 100", []],
    ["", []],
    ["1\u20133", [1, 2, 3]], // en dash
    ["1 \u2014 3", [1, 2, 3]], // em dash
    ["1\u22123", [1, 2, 3]], // minus sign
    ["1\u20103", [1, 2, 3]], // hyphen
    ["1-3", [1, 2, 3]], // hyphen-minus
    ["0-2", [1, 2]],
    ["abc 4;9 x12", [4, 9, 12]],
    ["3,3,2", [2, 3]],
    ["98-99999999999999", [98, 99]],
  ])("reads %j over 1..99 as %j", (text, numbers) => {
    expect(parseRanges(text, fireCells)).toEqual(numbers);
  });

  it("keeps the option order and only offered numbers", () => {
    expect(parseRanges("62, 0, 5, 61-63", [0, 61, 62, 63])).toEqual([0, 61, 62, 63]);
    expect(parseRanges("1-10", [2, 4, 8, 16])).toEqual([2, 4, 8]);
  });
});

describe("drag strokes", () => {
  const options = range(1, 11);
  it("clears the stroke's span when it began on a chosen number", () => {
    expect(applyStroke([1, 3, 4, 5, 9], options, { first: 3, numbers: [3, 4, 5, 6] })).toEqual([1, 9]);
  });
  it("chooses the span when it began on an unchosen number, also backwards", () => {
    expect(applyStroke([1, 4, 9], options, { first: 6, numbers: [6, 5, 4, 3] })).toEqual([1, 3, 4, 5, 6, 9]);
  });
  it("goes by the lowest and highest number the stroke touched", () => {
    expect(applyStroke([], options, { first: 5, numbers: [5, 8, 6] })).toEqual([5, 6, 7, 8]);
  });
});
