import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { resources } from "./resources";

type Tree = { [key: string]: string | Tree };

function flatten(tree: Tree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix + name;
    if (typeof value === "string") out.set(key, value);
    else for (const [k, v] of flatten(value, key + ".")) out.set(k, v);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{([^}]+)\}\}/g)].map((m) => m[1]).sort();

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) return sourceFiles(file);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [file] : [];
  });
}

/** The dotted keys that a JSON text gives twice within one object (JSON.parse keeps the last silently). */
function keysWrittenTwice(json: string): string[] {
  const twice: string[] = [];
  const groups: { prefix: string; names: Set<string> }[] = [];
  let key = "";
  for (const m of json.matchAll(/"((?:[^"\\]|\\.)*)"(\s*:)?|[{}]/g)) {
    if (m[0] === "{") groups.push({ prefix: groups.length ? `${groups.at(-1)!.prefix}${key}.` : "", names: new Set() });
    else if (m[0] === "}") groups.pop();
    else if (m[2]) {
      key = JSON.parse(`"${m[1]}"`) as string;
      const group = groups.at(-1)!;
      if (group.names.has(key)) twice.push(group.prefix + key);
      group.names.add(key);
    }
  }
  return twice;
}

describe("translations", () => {
  const en = { text: flatten(resources.en.text), richtext: flatten(resources.en.richtext) };
  const sv = { text: flatten(resources.sv.text), richtext: flatten(resources.sv.richtext) };

  it("have exactly the same keys in English and Swedish", () => {
    for (const ns of ["text", "richtext"] as const) {
      expect([...sv[ns].keys()].sort()).toEqual([...en[ns].keys()].sort());
    }
    expect(en.text.size).toBe(736);
    expect(en.richtext.size).toBe(14);
  });

  it("have one home each: the locale files, with no key written twice in one group", () => {
    const locales = path.resolve(__dirname, "locales");
    for (const language of ["en", "sv"] as const) {
      for (const ns of ["text", "richtext"] as const) {
        const file = readFileSync(path.join(locales, language, `${ns}.json`), "utf8");
        expect(keysWrittenTwice(file), `${language}/${ns}.json`).toEqual([]);
        // The build names no tools here: the texts are the files' own, unchanged.
        expect(resources[language][ns], `${language}/${ns}.json`).toEqual(JSON.parse(file));
      }
    }
    expect(keysWrittenTwice('{"a": {"b": "1", "c": {"b": "2"}, "b": "3"}, "d": "\\"}", "a": "4"}')).toEqual(["a.b", "a"]);
  });

  it("have a text for every key but the Modbus Helper's data points that it leaves undescribed", () => {
    const empty = [...en.text, ...sv.text].filter(([, text]) => text === "").map(([key]) => key);
    expect(empty.length).toBe(24);
    expect(empty.filter((key) => !key.startsWith("modbus_helper.data_point.description."))).toEqual([]);
    expect([...en.richtext, ...sv.richtext].filter(([, text]) => text === "")).toEqual([]);
  });

  it("use the same placeholders in both languages and keep the units unchanged", () => {
    for (const ns of ["text", "richtext"] as const) {
      for (const [key, text] of en[ns]) {
        expect(placeholders(sv[ns].get(key)!), key).toEqual(placeholders(text));
      }
    }
    for (const [key, text] of en.text) {
      if (key.startsWith("data_point.unit.")) expect(sv.text.get(key)).toBe(text);
    }
  });

  it("have every key that the code names", () => {
    const src = path.resolve(__dirname, "..");
    const used = new Set<string>();
    for (const file of sourceFiles(src)) {
      const code = readFileSync(file, "utf8");
      // t("key"), t('key'), i18nKey="key", and labelKey: "key" style references; a prefix that code
      // completes at run time ("component.io." + kind) ends in a dot and is not a key.
      for (const m of code.matchAll(/(?:\bt\(|i18nKey=\{?|[kK]ey:\s*)["']((?:richtext:)?[a-z_]+\.[\w.#-]*[\w#-])["']/g)) {
        used.add(m[1]!);
      }
    }
    expect(used.size).toBeGreaterThan(0);
    for (const key of used) {
      const bare = key.replace(/^richtext:/, "");
      expect(en.text.has(bare) || en.richtext.has(bare), key).toBe(true);
    }
  });
});
