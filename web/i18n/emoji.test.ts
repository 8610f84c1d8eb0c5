import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// The windows draw text with the page's own fonts and the system's; a machine without an emoji
// font draws an emoji as a bar. Pictures on the pages are the kit's icons, never emoji.

const root = path.resolve(__dirname, "../..");

/** The page's sources: code, styles and texts under src, and the page itself. Test data may hold anything. */
function pageSources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) return name === "test" ? [] : pageSources(file);
    if (/\.test\.tsx?$/.test(name) || /^test[A-Z]\w*\.ts$/.test(name)) return [];
    return /\.(tsx?|css|json|html)$/.test(name) ? [file] : [];
  });
}

/**
 * Characters drawn as emoji pictures: those shown as emoji by default, any character asked to be
 * one (the variation selector U+FE0F) and the keycap and skin-tone marks.
 */
const emoji = /\p{Emoji_Presentation}|\uFE0F|\u20E3|[\u{1F3FB}-\u{1F3FF}]/gu;

function emojiIn(text: string): string[] {
  return [...text.matchAll(emoji)].map((m) => m[0]);
}

describe("page sources", () => {
  it("tells emoji from other symbols", () => {
    expect(emojiIn("ℹ️ note, ⚠️ warning, 😀, ✅, 1️⃣")).toEqual(["\uFE0F", "\uFE0F", "😀", "✅", "\uFE0F", "\u20E3"]);
    expect(emojiIn("72ºC, 10μA, ÅÄÖ, €, ●, …, −, →, ⚠ Warning!")).toEqual([]);
  });

  it("hold no emoji, neither in code nor in the texts of either language", () => {
    const files = [...pageSources(path.join(root, "web")), path.join(root, "index.html")];
    expect(files.some((f) => f.endsWith(path.join("locales", "sv", "text.json")))).toBe(true);
    const found = files.flatMap((file) =>
      readFileSync(file, "utf8")
        .split("\n")
        .flatMap((line, i) => (emojiIn(line).length > 0 ? [`${path.relative(root, file)}:${i + 1}: ${line.trim()}`] : [])),
    );
    expect(found).toEqual([]);
  });
});
