import { describe, expect, it } from "vitest";
import { projectTexts } from "./texts";

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

/** Walks both trees together (their keys are the same by type) and compares each pair of texts. */
function compareTexts(en: object, sv: object, at: string) {
  for (const [name, text] of Object.entries(en)) {
    const other = (sv as Record<string, unknown>)[name];
    if (typeof text !== "string") compareTexts(text as object, other as object, `${at}.${name}`);
    else {
      expect([text !== "", other !== ""], `${at}.${name}`).toEqual([true, true]);
      expect(placeholders(other as string), `${at}.${name}`).toEqual(placeholders(text));
    }
  }
}

describe("project texts", () => {
  it("has a text in both languages for every key, with the same placeholders", () => {
    compareTexts(projectTexts.en, projectTexts.sv, "text");
  });
});
