import { readFileSync } from "node:fs";
import type { BrowserContext, Page } from "@playwright/test";
import { build, type Rollup } from "vite";
import { newContext } from "./support/app";
import { expect, test } from "./support/fixtures";

// The ".scp" reader and writer in the browser engine itself, whose XML parser and serialiser the
// page uses: escaping of attribute values and refusal of documents with errors.

const golden = readFileSync("web/project/testdata/small.scp", "utf8");

/** The project-file code as one script that puts its exports on `window.scp`. */
async function bundle(): Promise<string> {
  const out = (await build({
    configFile: false,
    logLevel: "silent",
    build: { write: false, minify: false, lib: { entry: "e2e/support/scp-code.ts", formats: ["iife"], name: "scp" } },
  })) as Rollup.RollupOutput[];
  return out[0]!.output[0].code;
}

test.describe("the project file in the browser", () => {
  let context: BrowserContext;
  let page: Page;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
    page = await context.newPage();
    await page.evaluate(await bundle());
  });
  test.afterAll(() => context?.close());

  test("reads and writes the golden document with the engine's parser and serialiser", async () => {
    const result = await page.evaluate((text) => {
      const { importScp, exportScp } = (window as unknown as { scp: typeof import("./support/scp-code") }).scp;
      const t = (key: string) => key;
      const project = importScp(text, t, () => {});
      project.settings.projectName = "Tab\there\nnew line\r& <more>\u0001";
      const written = exportScp(project);
      const doc = new DOMParser().parseFromString(written, "application/xml");
      const back = importScp(written, t, () => {});
      const refused = (bad: string) => {
        try {
          importScp(bad, t, () => {});
          return "read";
        } catch (e) {
          return (e as Error).message;
        }
      };
      return {
        written,
        classNumbers: doc.querySelector('[Type="TypeDataStorage"]')?.getAttribute("ClassHighestNumbers"),
        name: back.settings.projectName,
        modules: back.modules.length,
        cut: refused(text.slice(0, text.indexOf('<Component Type="IOModule"'))),
        control: refused(text.replace('Name="Lobby"', 'Name="Lo&#1;bby"')),
      };
    }, golden);
    const layout = (text: string) => text.replace(/<(\/?)([A-Za-z]+)(?:\s[^>]*?)?(\/?)>/g, "<$1$2$3>");
    expect(layout(result.written)).toBe(layout(golden));
    expect(result.classNumbers).toBe("TDamperModule=1\nTVelmoraDetector=1\nTDamper=1\n");
    expect(result.name).toBe("Tab\there\nnew line\r& <more>?");
    expect(result.modules).toBe(3);
    expect(result.cut).toBe("velmora_configurator.parse_error.generic_error");
    expect(result.control).toBe("velmora_configurator.parse_error.generic_error");
  });
});
