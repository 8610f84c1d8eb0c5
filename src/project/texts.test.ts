import { describe, expect, it } from "vitest";
import { projectTexts } from "./texts";

/** The dotted keys of a nested text tree, each with its text. */
function flatten(tree: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(tree)) {
    if (typeof value === "string") out.set(prefix + name, value);
    else for (const [k, v] of flatten(value as object, `${prefix}${name}.`)) out.set(k, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("project texts", () => {
  it("has every key in both languages with the same placeholders, none empty", () => {
    const en = flatten(projectTexts.en);
    const sv = flatten(projectTexts.sv);
    expect([...sv.keys()]).toEqual([...en.keys()]);
    for (const [key, text] of en) {
      expect(text, key).not.toBe("");
      expect(sv.get(key), key).not.toBe("");
      expect(placeholders(sv.get(key)!), key).toEqual(placeholders(text));
    }
  });
});
