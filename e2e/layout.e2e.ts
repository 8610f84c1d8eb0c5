import { chromium, type BrowserContext, type Locator, type Page } from "@playwright/test";
import { configToCfgText } from "../web/cfg/codec";
import { buildImage } from "../web/config-image/fixtures";
import { calls, iconFiles, newContext, windowSize } from "./support/app";
import { browserPath } from "./support/browser";
import { windowConfigs } from "./support/configs";
import { exactly, expect, test, type OpenApp } from "./support/fixtures";
import { modeVisits, viewDrawn } from "./support/visits";

// Layout in a 1460 px wide window: the Modbus Helper's pages, and tooltips that stand beside what
// they explain, never over it or its neighbours, and go when the pointer leaves or the trigger is
// pressed.

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const box = async (locator: Locator): Promise<Box> => {
  const b = await locator.boundingBox();
  if (!b) throw new Error(`no box: ${locator.toString()}`);
  return b;
};
const overlap = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** The boxes of the page's drawn controls outside the floating layers, with a name for each. */
const controls = (page: Page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll("input, button, [role=combobox]"))
      .filter((el) => !el.closest("[data-portal-root]") && el.getClientRects().length > 0)
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { name: el.id || el.textContent?.trim() || el.tagName, x: r.x, y: r.y, width: r.width, height: r.height };
      }),
  );

/** What a DFF form's root and a notebook need besides their children. */
const dffRoot = {
  Type: "TVADUForm",
  Name: "Form1",
  ClientWidth: 420,
  ClientHeight: 300,
  "Font.Color": "clWindowText",
  "Font.Height": -11,
  "Font.Name": "MS Sans Serif",
  "Font.Style": [],
};
const dffNotebook = { Type: "TTabbedNotebook", "TabFont.Color": "clBtnText", "TabFont.Height": -11, "TabFont.Name": "MS Sans Serif" };

/** Which of the page's controls the box covers. */
const covered = async (page: Page, over: Box) => (await controls(page)).filter((c) => overlap(c, over)).map((c) => c.name);

test.describe("layout", () => {
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
  });
  test.afterAll(() => context.close());
  const open = async (openApp: OpenApp, config: unknown, hash?: string) => {
    const { page } = await openApp({ context, fake: { config, files: iconFiles() }, hash });
    expect(await page.evaluate(() => window.innerWidth)).toBe(1460);
    return page;
  };

  test("Modbus Helper result page: marks on the name's line, the note in view, the table across the width", async ({ openApp }) => {
    const page = await open(openApp, windowConfigs["modbus-helper"], "/?page=result&centralUnit=CTR&device=DMA-1_004");
    await expect(page.locator("tr[data-name=statusFlagFire]")).toBeVisible();

    // Each read/write mark sits on the last line of its value's name.
    const marks = await page.locator("td[data-cell=name]").evaluateAll((cells) =>
      cells.flatMap((cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell.firstChild!);
        const line = Array.from(range.getClientRects()).at(-1)!;
        return Array.from(cell.querySelectorAll("[data-mark]")).map((mark) => {
          const m = mark.getBoundingClientRect();
          return {
            row: cell.parentElement!.dataset.name,
            offLine: Math.abs(m.y + m.height / 2 - (line.y + line.height / 2)) > line.height / 2,
          };
        });
      }),
    );
    expect(marks.length).toBeGreaterThan(10);
    expect(marks.filter((m) => m.offLine)).toEqual([]);

    // The address help stands open while the address is missing; it covers neither the note nor
    // the column heads.
    const help = page.getByTestId("modbus-address-help");
    await expect(help).toBeVisible();
    const note = page.getByTestId("modbus-silent-note");
    const atNoteCentre = await note.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
    });
    expect(atNoteCentre).toBe(true);
    const helpBox = await box(page.getByRole("tooltip"));
    for (const head of await page.getByTestId("modbus-table").locator("thead th").all())
      expect(overlap(await box(head), helpBox)).toBe(false);

    // The table reaches the settings column, which reaches the window's right edge.
    const table = await box(page.getByTestId("modbus-table"));
    const settings = await box(page.getByRole("button", { name: "Restart" }).locator("xpath=../.."));
    expect(settings.x - (table.x + table.width)).toBeLessThanOrEqual(24);
    expect(1460 - (settings.x + settings.width)).toBeLessThanOrEqual(24);
  });

  test("Modbus Helper device page: each card's category names stand left of its tiles", async ({ openApp }) => {
    const page = await open(openApp, windowConfigs["modbus-helper"], "/?page=device&centralUnit=CTR");
    const lists = page.getByTestId("model-categories");
    await expect(lists).toHaveCount(3);
    for (const list of await lists.all()) {
      const names = await box(list);
      const tiles = list.locator("xpath=..").locator("[data-testid^=tile-]");
      expect(await tiles.count()).toBeGreaterThan(0);
      for (const tile of await tiles.all()) {
        const t = await box(tile);
        expect(t.x).toBeGreaterThanOrEqual(names.x + names.width);
      }
      // Side by side: the names begin beside the first tile, not above it.
      expect(names.y).toBeLessThan((await box(tiles.first())).y + 20);
    }
  });

  test("a DFF form's tooltip goes when a double click opens the log over its trigger", async ({ openApp }) => {
    const visit = modeVisits.find((v) => v.name === "dff")!;
    const page = await open(openApp, visit.config);
    await viewDrawn(page, visit);
    const icon = page.getByTestId("dff-log-icon");
    const tooltip = page.getByRole("tooltip");
    // A press on the trigger closes the tooltip under the resting pointer: a window engine that
    // sends no pointer leave when the log covers the trigger keeps no tooltip over the log.
    await icon.hover();
    await expect(tooltip).toBeVisible();
    await page.mouse.down();
    await expect(tooltip).toHaveCount(0);
    await page.mouse.up();
    await icon.dblclick();
    await expect(page.getByTestId("dff-log")).toBeVisible();
    await expect(tooltip).toHaveCount(0);
  });

  test("the editor's validation tooltips cover no field, and its help goes when the focus leaves", async ({ openApp }) => {
    const page = await open(openApp, {
      ...windowConfigs["velmora-configurator"],
      vaduCon: { type: "serial", serialPort: "/dev/pts/99" },
      extract: false,
    });
    await page.locator("#start-new_blank_project").click();
    await page.locator("form:has(#qty-input) button[aria-haspopup=listbox]").click();
    await page.getByRole("option").first().click();
    await page.locator("#qty-input").fill("2");
    await page.locator("#add-button").click();
    await expect(page.getByTestId("module-row")).toHaveCount(2);
    const saveAs = page.locator("#action-save_as");

    // No project name: its tooltip beside the name field covers no control.
    await saveAs.click();
    const tooltip = page.getByRole("tooltip");
    await expect(tooltip.getByText("Project name missing")).toBeVisible();
    expect(await covered(page, await box(tooltip))).toEqual([]);

    // No fire cell for the first module: its tooltip covers neither the module's name nor any other field.
    await page.locator("#Name").fill("Lobby");
    const fireCells = page.locator("[id$='-fire-cells']").first();
    await fireCells.fill("");
    await page.keyboard.press("Escape");
    await saveAs.click();
    await expect(tooltip.getByText("fire cell", { exact: false })).toBeVisible();
    expect(await covered(page, await box(tooltip))).toEqual([]);

    // A hover tooltip opened by the keyboard goes when the focus moves on.
    await page.locator("#Name").fill("");
    await page.locator("#Name").fill("Lobby");
    // The shown problem is the fire cell again, and the editor takes the focus there: only then
    // is the focus the test's to move.
    await expect(fireCells).toBeFocused();
    await page.locator("#Watchdog").focus();
    await page.keyboard.press("Tab");
    await expect(page.locator("#watchdog-help")).toBeFocused();
    const help = page.getByRole("tooltip").filter({ hasText: "safe state" });
    await expect(help).toBeVisible();
    await page.keyboard.press("Tab");
    await expect(help).toHaveCount(0);
  });

  test("the editor's list header and New project menu hide what lies under them", async ({ openApp }) => {
    const page = await open(openApp, {
      ...windowConfigs["velmora-configurator"],
      vaduCon: { type: "serial", serialPort: "/dev/pts/99" },
      extract: false,
    });
    await page.locator("#start-new_blank_project").click();
    await page.locator("form:has(#qty-input) button[aria-haspopup=listbox]").click();
    await page.getByRole("option").first().click();
    await page.locator("#qty-input").fill("30");
    await page.locator("#add-button").click();
    await expect(page.getByTestId("module-grid")).toHaveAttribute("data-module-rows", "30");
    await page.mouse.move(0, 799);

    // The header that stays at the top of the list looks the same with rows scrolled under it as
    // with none there: they do not show through it.
    const header = page.getByTestId("module-list-header");
    const list = header.locator("xpath=..");
    // From the list's top edge down: nothing shows above the header either.
    const headerShot = async () => {
      const [h, l] = [await box(header), await box(list)];
      return page.screenshot({ clip: { x: h.x, y: l.y, width: h.width, height: h.y + h.height - l.y }, animations: "disabled" });
    };
    const rowUnderHeader = async () => {
      const h = await box(header);
      for (const row of await page.getByTestId("module-grid").locator("> [data-key]").all()) {
        const r = await row.boundingBox();
        if (r && overlap(r, h)) return true;
      }
      return false;
    };
    await list.evaluate((el) => (el.scrollTop = 0));
    await expect.poll(rowUnderHeader).toBe(false);
    const clear = await headerShot();
    await list.evaluate((el) => (el.scrollTop = 500));
    await expect.poll(rowUnderHeader).toBe(true);
    await expect.poll(async () => (await headerShot()).equals(clear)).toBe(true);

    // The New project menu drops over the side panel's button: it is drawn over it, on a ground
    // of its own, so that the button does not show through "New empty project".
    await page.locator("#action-new_project_menu").click();
    const item = page.locator("#action-new_blank_project");
    await expect(item).toBeVisible();
    const menu = item.locator("xpath=..");
    const panelButton = page.getByTestId("side-panel").locator("xpath=..").locator("> button");
    expect(overlap(await box(menu), await box(panelButton))).toBe(true);
    expect(await menu.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(47, 48, 47)");
    const atButton = await panelButton.evaluate((button) => {
      const r = button.getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest("button")?.id;
    });
    expect(atButton).toBe("action-new_blank_project");
  });

  test("the connect pop-up leaves the title bar's buttons free, and a click outside it closes it and does its work", async ({
    openApp,
  }) => {
    const page = await open(openApp, {
      ...windowConfigs["configurable-dff"],
      dffJson: {
        ...dffRoot,
        Children: [
          {
            ...dffNotebook,
            Name: "Book1",
            Left: 10,
            Top: 10,
            Width: 300,
            Height: 150,
            Children: [
              { Type: "TTabPage", Caption: "One", Left: 4, Top: 24, Children: [] },
              { Type: "TTabPage", Caption: "Two", Left: 4, Top: 24, Children: [] },
            ],
          },
        ],
      },
    });
    const dialog = page.getByRole("dialog");
    await expect(dialog.getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
    const bar = page.locator("header");
    // Left out of the accessibility tree while the pop-up holds the keyboard focus: found by their tag.
    const barButtons = bar.locator("button");
    expect(await barButtons.count()).toBeGreaterThanOrEqual(3);

    // Every button of the title bar is in view and takes a click at its middle.
    const panel = await box(dialog);
    for (const button of await barButtons.all()) {
      expect(overlap(await box(button), panel), await button.innerText()).toBe(false);
      const hit = await button.evaluate((b) => {
        const r = b.getBoundingClientRect();
        return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      });
      expect(hit, await button.innerText()).toBe(true);
    }

    // The title bar's Connect button closes the open pop-up, and opens it again.
    const connect = bar.locator("button", { hasText: "Connect" });
    await connect.click();
    await expect(dialog).toHaveCount(0);
    await connect.click();
    await expect(dialog).toBeVisible();

    // A click on the form's tab closes the pop-up and shows the tab's page.
    const two = page.locator(".tab-button", { hasText: "Two" });
    await expect(two).toHaveAttribute("data-active", "false");
    await two.click();
    await expect(dialog).toHaveCount(0);
    await expect(two).toHaveAttribute("data-active", "true");

    // A click on a window button closes it and reaches the window.
    await connect.click();
    await expect(dialog).toBeVisible();
    await bar.locator("button[aria-label=Minimise]").click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(async () => (await calls(page, "plugin:window|minimize")).length).toBe(1);
  });

  test("Modbus Helper: the address help, open while no address is given, covers none of the display settings", async ({ openApp }) => {
    const page = await open(openApp, windowConfigs["modbus-helper"], "/?page=result&centralUnit=CTR&device=DMA-1_004");
    const help = page.getByTestId("modbus-address-help");
    await expect(help).toBeVisible();
    const settings = page.getByRole("button", { name: "Restart" }).locator("xpath=../..").locator("input, button, [role=combobox]");
    expect(await settings.count()).toBeGreaterThan(5);
    const over = await box(help);
    for (const control of await settings.all()) {
      if (!(await control.isVisible())) continue;
      const at = await control.evaluate((el) => {
        // A radio or switch hides its input under what draws it: take its label's box.
        const shown = el.closest("label") ?? el;
        const r = shown.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, name: shown.textContent?.trim() || el.id };
      });
      expect(overlap(at, over), at.name).toBe(false);
    }
    for (const name of ["Register", "Coils"]) {
      const label = page.locator("label", { hasText: name }).first();
      await label.click();
    }
    await expect(page.getByTestId("modbus-table").locator("thead th", { hasText: "Coil" })).toBeVisible();

    // With an address the help goes, and shows again while the field is hovered.
    await page.locator("#modbus-address").fill("0");
    await page.locator("#modbus-address").press("Enter");
    await page.locator("#modbus-address-station").fill("1");
    await page.locator("#modbus-address-station").press("Tab");
    await expect(help).toHaveCount(0);
    await page.locator("#modbus-address").hover();
    await expect(page.getByRole("tooltip").getByTestId("modbus-address-help")).toBeVisible();
  });

  test("a DFF caption that holds markup is drawn as its text, by every component that draws one", async ({ openApp }) => {
    const markup = "<b>not bold</b>";
    const at = (top: number) => ({ Left: 10, Top: top, Width: 200, Height: 24 });
    const dffJson = {
      ...dffRoot,
      Children: [
        { Type: "TLabel", Name: "Label1", Caption: markup, ...at(10) },
        { Type: "TPanel", Name: "Panel1", Caption: markup, ...at(40) },
        { Type: "TGroupBox", Name: "Group1", Caption: markup, ...at(70) },
        // Not a component a form knows: drawn as a placeholder.
        { Type: "TButton", Name: "Button1", Caption: markup, ...at(110) },
        {
          ...dffNotebook,
          Name: "Book1",
          ...at(140),
          Height: 80,
          Children: [{ Type: "TTabPage", Caption: markup, Left: 4, Top: 24, Children: [] }],
        },
      ],
    };
    const page = await open(openApp, { ...windowConfigs["configurable-dff"], dffJson });
    await expect(page.getByRole("dialog")).toBeVisible();
    await page.keyboard.press("Escape");
    const form = page.locator(".dff-form");
    await expect(form).toBeVisible();
    for (const [what, caption] of [
      ["label", form.locator("[data-type=TLabel]")],
      ["panel", form.locator("[data-type=TPanel] > div")],
      ["group box", form.locator("[data-type=TGroupBox] legend")],
      ["placeholder", form.locator(".placeholder")],
      ["tab", form.locator(".tab-button")],
    ] as const) {
      await expect(caption, what).toHaveText(exactly(markup));
      await expect(caption, what).toBeVisible();
    }
    await expect(form.locator(".placeholder")).toHaveCount(1);
    await expect(form.locator("b")).toHaveCount(0);
  });

  test("Config Reader: a logic table wider than the page scrolls in its own box, with its bar drawn below it", async ({ openApp }) => {
    // A browser of its own that draws scroll bars (the run's browser hides them all).
    const drawing = await chromium.launch({
      executablePath: browserPath,
      headless: true,
      chromiumSandbox: false,
      ignoreDefaultArgs: ["--hide-scrollbars"],
      args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    });
    try {
      const own = await openApp({
        context: await drawing.newContext({ locale: "en-US", viewport: windowSize }),
        fake: { config: windowConfigs.dev, files: iconFiles() },
        hash: "/config-reader",
      });
      await configReaderTable(own.page);
    } finally {
      await drawing.close();
    }
  });

  const configReaderTable = async (page: Page) => {
    // Three root nodes side by side: three rows of every column.
    const nodes = [0, 1, 2].flatMap((i) => [0x0101, 6, i < 2 ? 6 : 0]);
    const cfg = configToCfgText(buildImage({ logic: 2 * 400 }, [], { 400: nodes }));
    await page.locator('input[type="file"]').setInputFiles({ name: "logic.cfg", mimeType: "text/plain", buffer: Buffer.from(cfg) });
    await expect(page.getByRole("radio", { name: "Example cfg" })).not.toBeChecked();
    await page.getByRole("button", { name: "Parse config" }).click();
    const table = page.locator('[data-role="logic-table"]');
    await expect(table.locator("tbody tr").first()).toBeVisible();

    // The table's own box scrolls sideways and ends inside the window, with the page's own bar
    // right below the table: one that takes its room and is always drawn, not the engine's, which
    // the windows lay over the content only while the pointer moves there.
    const scroller = table.locator("xpath=..");
    const sizes = await scroller.evaluate((el: HTMLElement) => ({
      scroll: el.scrollWidth,
      client: el.clientWidth,
      bar: el.offsetHeight - el.clientHeight,
    }));
    expect(sizes.scroll).toBeGreaterThan(sizes.client);
    expect(sizes.bar).toBe(10);
    const shown = await box(scroller);
    expect(shown.x + shown.width).toBeLessThanOrEqual(1460);
    const last = table.locator("thead th", { hasText: "ErrorMask" });
    expect((await box(last)).x + (await box(last)).width).toBeGreaterThan(shown.x + shown.width);
    await scroller.evaluate((el) => (el.scrollLeft = el.scrollWidth));
    const scrolled = await box(last);
    expect(scrolled.x + scrolled.width).toBeLessThanOrEqual(shown.x + shown.width + 1);
  };
});
