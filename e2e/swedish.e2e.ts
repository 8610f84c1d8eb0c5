import type { BrowserContext, Page } from "@playwright/test";
import { readFileSync } from "node:fs";
import type { moduleModels as Models } from "../web/catalogue/models";
import type { resources as Resources, TextTree } from "../web/i18n/resources";
import { iconFiles, newContext } from "./support/app";
import { expect, test, type OpenApp } from "./support/fixtures";
import { devVisits, modeVisits, viewDrawn, type Visit } from "./support/visits";

// A window in Swedish shows no English: no word of the English texts that the Swedish ones lack
// is on screen, in a text, a tooltip title, an accessible label or a placeholder. Names (of the
// models and the products), numbers and units are the same in both languages; so are the words
// that the Swedish texts use too. A DFF form shows its file's own texts, which are left out.

// The texts and model names as the global setup loaded them from the interface's sources.
const { resources, moduleModels } = JSON.parse(readFileSync("build/e2e-pages/texts.json", "utf8")) as {
  resources: typeof Resources;
  moduleModels: typeof Models;
};

const texts = (tree: TextTree): string[] => Object.values(tree).flatMap((v) => (typeof v === "string" ? [v] : texts(v)));
/** The words of a text, lower case, without markup, placeholders and nested keys. */
const words = (text: string): string[] =>
  text
    .replace(/<[^>]+>/g, " ")
    .replace(/\{\{[^}]*\}\}|\$t\([^)]*\)/g, " ")
    .toLowerCase()
    .match(/\p{L}{2,}/gu) ?? [];

const both = (language: "en" | "sv") => [...texts(resources[language].text), ...texts(resources[language].richtext)];
const sameInSwedish = new Set([...both("sv"), ...Object.values(moduleModels).map((m) => m.dispName)].flatMap(words));
const englishOnly = new Set(
  both("en")
    .flatMap(words)
    .filter((w) => !sameInSwedish.has(w)),
);

/** Every string the page shows under the root: text nodes of drawn elements, titles, labels, placeholders. */
function shownStrings(page: Page, root: string): Promise<string[]> {
  return page.evaluate((root) => {
    const shown: string[] = [];
    const inForm = (el: Element) => el.closest(".dff-form") !== null;
    for (const top of Array.from(document.querySelectorAll(root))) {
      const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        if (!el || inForm(el) || el.closest("svg title")) continue;
        const style = getComputedStyle(el);
        if (style.visibility === "hidden" || el.getClientRects().length === 0) continue;
        if (node.textContent?.trim()) shown.push(node.textContent.trim());
      }
      for (const el of Array.from(top.querySelectorAll("[title], [aria-label], [placeholder]"))) {
        if (inForm(el)) continue;
        for (const name of ["title", "aria-label", "placeholder"]) {
          const value = el.getAttribute(name);
          if (value) shown.push(value);
        }
      }
    }
    return [...new Set(shown)];
  }, root);
}

/** Labels that every language shows as they are (the connection types). */
const fixedLabels = new Set(["NET", "SERIAL/USB"]);

const english = async (page: Page, root = "body") =>
  (await shownStrings(page, root)).filter((s) => !fixedLabels.has(s) && words(s).some((w) => englishOnly.has(w)));

test.describe("a window in Swedish", () => {
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser, "sv-SE");
  });
  test.afterAll(() => context.close());

  const open = (openApp: OpenApp, visit: Visit) =>
    openApp({ context, fake: { config: visit.config, files: iconFiles() }, hash: visit.hash, storage: { i18nextLng: "sv" } });

  test("knows the English-only words, and leaves out those that Swedish shares", () => {
    expect([...englishOnly]).toEqual(expect.arrayContaining(["close", "cancel", "connect", "module"]));
    expect([...englishOnly]).not.toEqual(expect.arrayContaining(["modbus"]));
  });

  for (const visit of modeVisits) {
    test(`shows no English in ${visit.name}`, async ({ openApp }) => {
      const { page } = await open(openApp, visit);
      await viewDrawn(page, visit);
      expect(await english(page)).toEqual([]);
    });
  }

  test("shows no English in the developer window's title bar and settings, on every page", async ({ openApp }) => {
    const { page } = await open(openApp, devVisits[0]!);
    await viewDrawn(page, devVisits[0]!);
    await page.getByRole("banner").getByRole("button", { name: "Inställningar" }).click();
    await expect(page.getByRole("dialog")).toBeVisible();
    expect(await english(page, "[role=dialog]")).toEqual([]);
    await page.keyboard.press("Escape");
    await expect(page.getByRole("dialog")).toHaveCount(0);
    for (const visit of devVisits) {
      await page.evaluate((hash) => (location.hash = hash), visit.hash!);
      await viewDrawn(page, visit);
      // The pages' own labels are fixed English texts; the frame around them is not.
      expect(await english(page, "header"), visit.name).toEqual([]);
    }
  });
});
