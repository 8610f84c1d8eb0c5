import { readFileSync } from "node:fs";
import type { BrowserContext, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { calls, iconFiles, newContext, openApp, type FakeSetup } from "./support/app";
import { windowConfigs } from "./support/configs";
import { byId, listedModules, moduleAt, scrollList, shownModules, windowTitle, type ShownModule } from "./support/editor";
import { moduleModels, projectAddresses } from "../src/catalogue";
import { emptyProject, ensureFireCells, newModule, type DamperModule } from "../src/project";
import { t as projectT } from "../src/project/testSupport";

// The project editor window with a serial connection (no gateway): editing, history, saving
// through the shell's dialogs and files, and asking before unsaved changes are lost.

const config = {
  ...windowConfigs["velmora-configurator"],
  vaduCon: { type: "serial", serialPort: "/dev/pts/99", baudrate: null },
  extract: false,
};
const focused = (page: Page) => page.evaluate(() => document.activeElement?.id ?? "");
const inView = (element: Locator) =>
  element.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
const queueAnswers = (page: Page, ...answers: unknown[]) =>
  page.evaluate((a) => (window as unknown as { __FAKE__: { dialogAnswers: unknown[] } }).__FAKE__.dialogAnswers.push(...a), answers);

/** Adds modules of the first model in the add form's list (DMA-1_004). */
async function addDamperModules(page: Page, qty: number) {
  await page.locator("form:has(#qty-input) button[aria-haspopup=listbox]").click();
  await page.getByRole("option").first().click();
  await page.locator("#qty-input").fill(String(qty));
  await page.locator("#add-button").click();
}

async function openEditor(context: BrowserContext, fake: FakeSetup = {}) {
  const app = await openApp({ context, fake: { config, files: iconFiles(), ...fake } });
  app.page.setDefaultTimeout(5000);
  return app;
}

describe("project editor", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  it("adds modules with consecutive addresses, undoes a typed name in one step, validates and saves", async () => {
    const app = await openEditor(context, { dialogAnswers: ["/tmp/Lobby.scp"] });
    const { page } = app;
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      await page.locator("#add-button").waitFor();
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Unnamed project");
      // A new project has no modules; Save points at the project name first.
      await page.locator("#Name").fill("Lobby");
      await page.locator("#Name").press("Enter");
      await page.getByRole("combobox").filter({ hasText: "Select module" }).or(page.getByText("Select module")).first().click();
      await page.getByRole("option").first().click();
      await page.locator("#qty-input").fill("3");
      // The new rows are highlighted until their appear animation has run; a
      // loaded machine may finish the animation before the first look, so a
      // watcher records the highlight as it appears. The highlight is set one
      // render after the rows themselves, so the record is polled too.
      await page.evaluate(() => {
        const seen = window as unknown as { sawNewRow?: boolean };
        seen.sawNewRow = false;
        new MutationObserver(() => {
          if (document.querySelector("[data-new]")) seen.sawNewRow = true;
        }).observe(document.body, { subtree: true, childList: true, attributes: true });
      });
      await page.locator("#add-button").click();
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(3);
      expect(await page.getByTestId("gap-row").count()).toBe(0);
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Lobby ●");
      await expect.poll(() => page.evaluate(() => (window as unknown as { sawNewRow?: boolean }).sawNewRow)).toBe(true);
      await expect.poll(() => page.locator("[data-new]").count(), { timeout: 5000 }).toBe(0);

      // Function-test settings: Modbus/digital input for every fire cell in use.
      await page.getByRole("button", { name: "Function Test settings" }).click();
      const dialog = page.getByTestId("function-test-dialog");
      expect(await dialog.getByTestId("function-test-setting").allInnerTexts()).toEqual([
        expect.stringMatching(/^Weekly schedule: 12:00\.\s+Mon, Wed, Fri, Sun$/),
      ]);
      await dialog.getByText("All fire cells").click();
      await dialog.getByText("Use modbus/digital input only").click();
      await dialog.getByRole("button", { name: "Apply" }).click();
      expect(await dialog.getByTestId("function-test-setting").allInnerTexts()).toEqual(["Modbus/digital input"]);
      await dialog.getByRole("button", { name: "OK" }).click();
      await dialog.waitFor({ state: "detached" });

      await page.locator("#Name").fill("Lobby2");
      await page.getByRole("button", { name: "Undo" }).click();
      await expect.poll(() => page.locator("#Name").inputValue()).toBe("Lobby");

      await page.locator("#PIN").fill("");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await page.getByText("PIN code for the central unit must be present").waitFor();
      await expect.poll(() => focused(page)).toBe("PIN");
      await page.locator("#PIN").fill("1234");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Lobby");
      const written = await page.evaluate(() => (window as unknown as { __FAKE__: { written: Record<string, string> } }).__FAKE__.written);
      expect(written["/tmp/Lobby.scp"]).toContain('Name="Lobby"');
    } finally {
      await app.close();
    }
  });

  it("points validation errors at their fields: the Add button, a repeated damper name, the project name", async () => {
    const app = await openEditor(context);
    const { page } = app;
    const save = page.getByRole("button", { name: "Save", exact: true });
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      // A problem in the project settings opens the closed side panel and keeps it open.
      const panel = page.getByTestId("side-panel");
      const panelButton = page.getByRole("button", { name: "panel", exact: true });
      await panelButton.click();
      await expect.poll(() => panel.getAttribute("data-open")).toBe("false");
      // Nothing changed yet: Save is off, Save as checks the same.
      await page.getByRole("button", { name: "Save as", exact: true }).click();
      await page.getByText("Project name missing").waitFor();
      await expect.poll(() => panel.getAttribute("data-open")).toBe("true");
      await expect.poll(() => focused(page)).toBe("Name");
      expect(await panelButton.isDisabled()).toBe(true);
      // While validation shows, the next problem takes over: no modules, at the Add button.
      await page.locator("#Name").fill("Lobby");
      await page.getByText("There are no modules in the list. Select module and add click on 'Add' to add one or more modules").waitFor();
      await expect.poll(() => focused(page)).toBe("add-button");
      expect(await panelButton.isDisabled()).toBe(false);

      await addDamperModules(page, 2);
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(2);
      const [first, second] = await shownModules(page);
      const damperName = (m: { id: string }) =>
        page
          .getByTestId("module-row")
          .filter({ has: byId(page, m.id + "-address") })
          .locator("input[id$='-name']")
          .first();
      const firstName = await damperName(first!).inputValue();
      await damperName(second!).fill(firstName);
      // The problem shows in the tab "All", whichever tab was chosen.
      const tab = (name: string) => page.getByRole("radio", { name, exact: true });
      await tab("I/O").click();
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(0);
      await save.click();
      await page.getByText("Damper name must be unique").waitFor();
      expect(await tab("All").getAttribute("aria-checked")).toBe("true");
      expect(await tab("I/O").isDisabled()).toBe(true);
      const firstId = await damperName(first!).getAttribute("id");
      await expect.poll(() => focused(page)).toBe(firstId);
      // While validation shows, the next problem found takes the focus: here the emptied name.
      await page.locator("#Name").fill("");
      await page.getByText("Project name missing").waitFor();
      await expect.poll(() => focused(page)).toBe("Name");
      expect(await calls(page, "plugin:dialog|save")).toEqual([]);
    } finally {
      await app.close();
    }
  });

  it("fills a gap with '+', and moves the focus after removing, enabling, undo and redo", async () => {
    const app = await openEditor(context);
    const { page } = app;
    const undo = page.getByRole("button", { name: "Undo" });
    const redo = page.getByRole("button", { name: "Redo" });
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      await addDamperModules(page, 5);
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(5);
      const added = await shownModules(page);
      expect(added.map((m) => m.address)).toEqual(["00:01", "00:02", "00:03", "00:04", "00:05"]);
      // Removing a module focuses the remove button of the next one.
      for (const [i, m] of added.slice(0, 4).entries()) {
        await byId(page, m.id + "-remove-button").click();
        await expect.poll(() => focused(page)).toBe(added[i + 1]!.id + "-remove-button");
      }
      const gaps = page.getByTestId("gap-row");
      expect(await gaps.allInnerTexts()).toEqual([expect.stringMatching(/^4 empty addresses\s*\+$/)]);
      // The gap stands before the module at 00:05.
      expect(
        await page
          .getByTestId("module-grid")
          .evaluate((grid) => Array.from(grid.querySelectorAll("[data-testid]"), (e) => e.getAttribute("data-testid"))),
      ).toEqual(["gap-row", "module-row"]);
      await gaps.getByRole("button", { name: "+" }).click();
      await expect.poll(async () => (await shownModules(page)).map((m) => m.address)).toEqual(["00:01", "00:05"]);
      expect(await gaps.allInnerTexts()).toEqual([expect.stringMatching(/^3 empty addresses\s*\+$/)]);

      // A long list: undo brings what it restores into view, redo repeats the change's own focus.
      // The 38 new modules fill 00:02 to 00:04 and 00:06 to 00:40; the grid draws the rows in view.
      await addDamperModules(page, 38);
      await expect.poll(() => listedModules(page)).toBe(40);
      await scrollList(page, "end");
      await expect.poll(async () => (await shownModules(page)).map((m) => m.address).slice(-2)).toEqual(["00:39", "00:40"]);
      const [beforeLast, last] = (await shownModules(page)).slice(-2) as [ShownModule, ShownModule];
      await byId(page, last.id + "-remove-button").click();
      await expect.poll(() => focused(page)).toBe(beforeLast.id + "-remove-button");
      await page.getByTestId("module-grid").evaluate((grid) => grid.parentElement!.scrollTo({ top: 0 }));
      await expect.poll(() => inView(byId(page, beforeLast.id + "-remove-button"))).toBe(false);
      await undo.click();
      await expect.poll(() => inView(byId(page, last.id + "-address"))).toBe(true);
      await page.getByTestId("module-grid").evaluate((grid) => grid.parentElement!.scrollTo({ top: 0 }));
      await redo.click();
      await expect.poll(() => focused(page)).toBe(beforeLast.id + "-remove-button");
      await expect.poll(() => inView(byId(page, beforeLast.id + "-remove-button"))).toBe(true);

      // Switching a damper on focuses its name with the text selected; undo only shows the check
      // box again, redo focuses the name once more. On the first row, 00:01.
      await scrollList(page, "top");
      await expect.poll(async () => (await moduleAt(page, "00:01")) !== undefined).toBe(true);
      const row = byId(page, (await moduleAt(page, "00:01"))!.id + "-row");
      const enabled = row.locator("input[id$='-enabled']").first();
      const damperId = (await enabled.getAttribute("id"))!.replace(/-enabled$/, "");
      const selected = () =>
        byId(page, damperId + "-name").evaluate((el) => {
          const input = el as HTMLInputElement;
          return (
            document.activeElement === input &&
            input.selectionStart === 0 &&
            input.selectionEnd === input.value.length &&
            input.value.length > 0
          );
        });
      await enabled.uncheck();
      await expect.poll(() => byId(page, damperId + "-name").inputValue()).toBe("");
      await enabled.check();
      await expect.poll(selected).toBe(true);
      await undo.click();
      await expect.poll(() => byId(page, damperId + "-name").inputValue()).toBe("");
      await expect.poll(() => inView(byId(page, damperId + "-enabled"))).toBe(true);
      expect(await focused(page)).not.toBe(damperId + "-name");
      await redo.click();
      await expect.poll(selected).toBe(true);
    } finally {
      await app.close();
    }
  });

  it("asks before closing with unsaved changes: Cancel, and Save as with a cancelled file dialog, keep the window", async () => {
    const app = await openEditor(context);
    const { page } = app;
    const destroyed = () => page.evaluate(() => (window as unknown as { __FAKE__: { destroyed: boolean } }).__FAKE__.destroyed);
    const requestClose = () =>
      page.evaluate(() => (window as unknown as { __FAKE__: { fire(e: string): void } }).__FAKE__.fire("window:close-requested"));
    const asked = async () => (await calls(page, "plugin:dialog|message")).length;
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      await page.locator("#Name").fill("Lobby");
      await addDamperModules(page, 1);
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Lobby ●");

      await queueAnswers(page, "Cancel");
      await requestClose();
      await expect.poll(asked).toBe(1);
      const [question] = await calls(page, "plugin:dialog|message");
      expect(question!.payload).toMatchObject({
        message: "There are unsaved changes. Do you want to save or discard the project?",
        title: "Velmora Configurator",
        kind: "warning",
        buttons: { yes: "Save as", no: "Discard", cancel: "Cancel" },
      });

      await queueAnswers(page, "Save as", null);
      await requestClose();
      await expect.poll(async () => (await calls(page, "plugin:dialog|save")).length).toBe(1);
      expect(await asked()).toBe(2);
      await page.locator("#Name").waitFor();
      expect(await destroyed()).toBe(false);
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Lobby ●");

      await queueAnswers(page, "Discard");
      await requestClose();
      await expect.poll(destroyed).toBe(true);
    } finally {
      await app.close();
    }
  });

  it("limits the add form to 236 modules and adds nothing for a quantity of 0 (an empty step in the history)", async () => {
    const app = await openEditor(context);
    const { page } = app;
    page.setDefaultTimeout(15_000);
    const qty = page.locator("#qty-input");
    const add = async (n: string) => {
      await qty.fill(n);
      await page.locator("#add-button").click();
    };
    const tip = (text: string) => page.getByText(text, { exact: true });
    const rowCount = (n: number, timeout = 10_000) => expect.poll(() => listedModules(page), { timeout }).toBe(n);
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      await addDamperModules(page, 234);
      await rowCount(234, 30_000);
      await add("0");
      await add("5");
      await tip("You have 2 modules left to add. Configurator allows max 236 modules.").waitFor();
      await expect.poll(() => focused(page)).toBe("qty-input");
      expect(await listedModules(page)).toBe(234);
      // The message goes once a field of the form loses the focus.
      await page.locator("#Name").focus();
      await tip("You have 2 modules left to add. Configurator allows max 236 modules.").waitFor({ state: "detached" });
      await add("2");
      await rowCount(236);
      await add("1");
      await tip("Configurator allows maximum 236 modules.").waitFor();
      expect(await listedModules(page)).toBe(236);

      // Undo: the two added (the list scrolls to the last row's remove button), then the empty
      // step of the 0, then the 234.
      const undo = page.getByRole("button", { name: "Undo" });
      await page.getByTestId("module-grid").evaluate((grid) => grid.parentElement!.scrollTo({ top: 0 }));
      await undo.click();
      await rowCount(234);
      // The last row is the 234th address, 63:57, far below the top of the list.
      const lastInView = async () => {
        const last = await moduleAt(page, "63:57");
        return !!last && (await inView(byId(page, last.id + "-remove-button")));
      };
      // A smooth scroll down the whole list: it takes its time on a loaded machine.
      await expect.poll(lastInView, { timeout: 10_000 }).toBe(true);
      await undo.click();
      await expect.poll(() => page.getByRole("button", { name: "Redo" }).isEnabled(), { timeout: 10_000 }).toBe(true);
      expect(await listedModules(page)).toBe(234);
      await undo.click();
      await rowCount(0);
      expect(await undo.isDisabled()).toBe(true);
    } finally {
      await app.close();
    }
  }, 90_000);

  it("switches a damper on by a typed blank, counts an I/O module's connections, and undo shows the tab of what it restores", async () => {
    const app = await openEditor(context);
    const { page } = app;
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      await addDamperModules(page, 1);
      await page.locator("form:has(#qty-input) button[aria-haspopup=listbox]").click();
      await page.getByRole("option", { name: moduleModels.IOB.dispName, exact: true }).click();
      await expect.poll(() => focused(page)).toBe("qty-input");
      await page.locator("#add-button").click();
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(2);
      const [damper, io] = await shownModules(page);
      expect([damper!.product, io!.product]).toEqual([moduleModels["DMA-1_004"].dispName, moduleModels.IOB.dispName]);

      // A blank typed into the empty name of a switched-off damper switches it on with its default name.
      const enabled = byId(page, damper!.id + "-row")
        .locator("input[id$='-enabled']")
        .first();
      const damperId = (await enabled.getAttribute("id"))!.replace(/-enabled$/, "");
      const name = byId(page, damperId + "-name");
      const defaultName = await name.inputValue();
      expect(defaultName).not.toBe("");
      await enabled.uncheck();
      await expect.poll(() => name.inputValue()).toBe("");
      await name.focus();
      await page.keyboard.type(" ");
      await expect.poll(() => name.inputValue()).toBe(defaultName);
      expect(await enabled.isChecked()).toBe(true);

      // The connections' title counts those with a function; choosing one focuses and selects its name.
      const connections = byId(page, io!.id + "-row").locator("summary");
      expect(await connections.innerText()).toBe("Input (0/14) Output (0/7)");
      const input3 = page.getByPlaceholder("Input #3");
      const input3Id = (await input3.getAttribute("id"))!.replace(/-name$/, "");
      await byId(page, input3Id + "-action").click();
      await page.getByRole("option", { name: "Fire Alarm Input", exact: true }).click();
      await expect.poll(() => connections.innerText()).toBe("Input (1/14) Output (0/7)");
      await expect
        .poll(() =>
          input3.evaluate((el) => {
            const input = el as HTMLInputElement;
            return (
              document.activeElement === input &&
              input.value.length > 0 &&
              input.selectionStart === 0 &&
              input.selectionEnd === input.value.length
            );
          }),
        )
        .toBe(true);

      // With the I/O tab, the damper module is a hidden one; undoing its change shows all again.
      await byId(page, damper!.id + "-row")
        .locator("input[id$='-enabled']")
        .last()
        .check();
      const tab = (name: string) => page.getByRole("radio", { name, exact: true });
      await tab("I/O").click();
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(1);
      expect(await page.getByTestId("gap-row").allInnerTexts()).toEqual([expect.stringMatching(/^1 hidden damper module(,|\s*$)/)]);
      await page.getByRole("button", { name: "Undo" }).click();
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(2);
      expect(await tab("All").getAttribute("aria-checked")).toBe("true");
      await expect
        .poll(
          () =>
            inView(
              byId(page, damper!.id + "-row")
                .locator("input[id$='-enabled']")
                .last(),
            ),
          { timeout: 5000 },
        )
        .toBe(true);
      expect(
        await byId(page, damper!.id + "-row")
          .locator("input[id$='-enabled']")
          .last()
          .isChecked(),
      ).toBe(false);

      // Undoing a settings change opens the closed side panel at its input.
      await page.locator("#Name").fill("Lobby");
      await page.getByRole("button", { name: "panel", exact: true }).click();
      await expect.poll(() => page.getByTestId("side-panel").getAttribute("data-open")).toBe("false");
      await page.getByRole("button", { name: "Undo" }).click();
      await expect.poll(() => page.getByTestId("side-panel").getAttribute("data-open")).toBe("true");
      await expect.poll(() => page.locator("#Name").inputValue()).toBe("");
      await expect.poll(() => inView(page.locator("#Name")), { timeout: 5000 }).toBe(true);
    } finally {
      await app.close();
    }
  });

  it("opens the window's file as never saved; Save asks for a path once, a failed save and an unreadable file are shown", async () => {
    const sample = readFileSync("src/project/testdata/small.scp", "utf8");
    const app = await openEditor(context, { config: { ...config, scp: sample }, unwritable: ["/readonly/spa.scp"] });
    const { page } = app;
    const written = () => page.evaluate(() => (window as unknown as { __FAKE__: { written: Record<string, string> } }).__FAKE__.written);
    const saveDialogs = async () => (await calls(page, "plugin:dialog|save")).map((c) => c.payload);
    const save = page.getByRole("button", { name: "Save", exact: true });
    try {
      await page.getByTestId("module-row").nth(2).waitFor();
      expect(await page.getByTestId("module-row").count()).toBe(3);
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Hotel & Spa <1> ●");
      await queueAnswers(page, "/tmp/spa.scp");
      await save.click();
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Hotel & Spa <1>");
      expect(await saveDialogs()).toEqual([{ filters: [{ name: "SCP", extensions: ["scp"] }], defaultPath: "Hotel & Spa <1>.scp" }]);
      expect((await written())["/tmp/spa.scp"]).toContain("Hotel &amp; Spa &lt;1&gt;");

      // Saved again: the same path, no dialog.
      await page.locator("#Name").fill("Spa");
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Spa ●");
      await save.click();
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Spa");
      expect((await written())["/tmp/spa.scp"]).toContain('Name="Spa"');
      expect(await saveDialogs()).toHaveLength(1);

      // A refused write: the shell's message dialog shows the error, the project stays unsaved.
      await page.locator("#Name").fill("Spa2");
      await queueAnswers(page, "/readonly/spa.scp");
      await page.getByRole("button", { name: "Save as", exact: true }).click();
      await expect
        .poll(async () => (await calls(page, "plugin:dialog|message")).map((c) => c.payload))
        .toEqual([{ message: "Permission denied (os error 13)", title: "Velmora Configurator", kind: "error" }]);
      expect(await saveDialogs()).toHaveLength(2);
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Spa2 ●");

      // A file that cannot be read: the problem dialog with the error; the open project stays.
      await queueAnswers(page, "Discard", "/tmp/missing.scp");
      await page.getByRole("button", { name: "Open project" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByRole("heading", { name: "Could not open project." }).waitFor();
      expect(await dialog.getByRole("listitem").allInnerTexts()).toEqual(["No such file or directory (os error 2)"]);
      expect(await dialog.getByRole("button", { name: "Continue" }).count()).toBe(0);
      await dialog.getByRole("button", { name: "Close" }).click();
      await dialog.waitFor({ state: "detached" });
      expect(await page.locator("#Name").inputValue()).toBe("Spa2");
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Spa2 ●");
    } finally {
      await app.close();
    }
  });

  it("takes a project handed over in the local storage, and leaves a broken one with the start page", async () => {
    const key = "velmora-configurator.project";
    for (const [stored, rows] of [
      [
        JSON.stringify({
          ...emptyProject(),
          modules: [newModule("DMA-1_004", { group: 0, station: 7 }, [1], projectT)],
          fireCells: ensureFireCells([], 1),
        }),
        1,
      ],
      ['{"modules": 5}', 0],
    ] as const) {
      const app = await openApp({ context, fake: { config, files: iconFiles() }, storage: { [key]: stored } });
      const { page } = app;
      try {
        page.setDefaultTimeout(5000);
        if (rows) {
          await page.getByTestId("module-row").waitFor();
          expect((await shownModules(page)).map((m) => m.address)).toEqual(["00:07"]);
        } else await page.getByRole("heading", { name: "Start" }).waitFor();
        expect(await page.evaluate((k) => localStorage.getItem(k), key)).toBeNull();
        // Taken over (the key is gone) and still showing.
        expect(await page.getByRole("toolbar").isVisible()).toBe(true);
        if (!rows) expect(await page.getByRole("heading", { name: "Start" }).isVisible()).toBe(true);
      } finally {
        await app.close();
      }
    }
  });

  it("with a full bus, points at problems in rows far out of view and lets Tab go on to the next row", async () => {
    // 236 damper modules in address order; far down the list, 63:55 belongs to no fire cell and
    // the dampers of 62:30 and 63:10 share a name.
    const modules = projectAddresses.map((a) => newModule("DMA-1_004", { ...a }, [1], projectT) as DamperModule);
    const at = (group: number, station: number) => modules.find((m) => m.address.group === group && m.address.station === station)!;
    const lonely = at(63, 55);
    lonely.associatedFirecells = [];
    const twin = at(62, 30);
    twin.dampers[0]!.name = at(63, 10).dampers[0]!.name = "Twin";
    const project = { ...emptyProject(), modules, fireCells: ensureFireCells([], 1) };
    project.settings = { ...project.settings, projectName: "Hall", pin: "1234" };
    const app = await openApp({
      context,
      fake: { config, files: iconFiles() },
      storage: { "velmora-configurator.project": JSON.stringify(project) },
    });
    const { page } = app;
    page.setDefaultTimeout(15_000);
    try {
      await expect.poll(() => listedModules(page), { timeout: 30_000 }).toBe(236);
      await scrollList(page, "top");
      await expect.poll(async () => (await shownModules(page))[0]?.address).toBe("00:01");

      // Saving points at the fire cells of 63:55, the row before the last but one.
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await page.getByText("The module has no connection to any fire cell").waitFor();
      await expect.poll(() => focused(page), { timeout: 15_000 }).toBe(lonely.id + "-fire-cells");
      await expect.poll(() => inView(byId(page, lonely.id + "-fire-cells")), { timeout: 15_000 }).toBe(true);

      // Mended there, the next problem takes the focus: the first damper named "Twin", a
      // damper's field (not the module's) in a row out of view again.
      await page.keyboard.type("1");
      await page.getByText("Damper name must be unique").waitFor();
      const twinName = twin.dampers[0]!.id + "-name";
      await expect.poll(() => focused(page), { timeout: 15_000 }).toBe(twinName);
      await expect.poll(() => inView(byId(page, twinName)), { timeout: 15_000 }).toBe(true);

      // Tab goes through the rest of the row and on to the next row's address.
      const next = at(62, 31);
      for (let i = 0; i < 10 && !(await focused(page)).startsWith(next.id); i++) await page.keyboard.press("Tab");
      expect(await focused(page)).toBe(next.id + "-address");
      // The row holding the focus stays drawn while the list scrolls away from it.
      await scrollList(page, "top");
      await expect.poll(async () => (await shownModules(page))[0]?.address).toBe("00:01");
      expect(await focused(page)).toBe(next.id + "-address");
    } finally {
      await app.close();
    }
  }, 90_000);

  it("opens the connect dialog for scan, read and write over a serial connection", async () => {
    const app = await openEditor(context);
    const { page } = app;
    const connectDialog = page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" });
    const expectConnectDialog = async () => {
      await connectDialog.waitFor();
      await page.keyboard.press("Escape");
      await connectDialog.waitFor({ state: "detached" });
    };
    try {
      // The tool bar's New project list closes on a click outside it.
      const toolbar = page.getByRole("toolbar");
      await toolbar.getByRole("button", { name: "New project", exact: true }).click();
      await toolbar.getByRole("button", { name: "Scan bus" }).waitFor();
      await page.getByRole("heading", { name: "Start" }).click();
      await toolbar.getByRole("button", { name: "Scan bus" }).waitFor({ state: "detached" });

      await page.getByRole("button", { name: "Scan bus" }).click();
      await expectConnectDialog();
      await page
        .getByRole("button", { name: /^Read from / })
        .first()
        .click();
      await expectConnectDialog();
      await page.getByRole("button", { name: "New empty project" }).click();
      await page.getByRole("button", { name: /^Write to / }).click();
      await expectConnectDialog();
      expect(await page.getByRole("heading", { name: "Scan for modules" }).count()).toBe(0);
    } finally {
      await app.close();
    }
  });

  it("warns about an inconsistent alarm point in an opened file; Close keeps the open project", async () => {
    // The sample file with the first damper module's detector switched off in one of its two fire cells.
    const detector = '<Component Type="VelmoraDetector" Description="Velmora Detector" Name="Detector" UnitID="VD1">';
    const sample = readFileSync("src/project/testdata/small.scp", "utf8");
    const at = sample.indexOf(detector, sample.indexOf(detector) + 1);
    const odd = sample.slice(0, at) + detector.replace('UnitID="VD1"', 'Enabled="No" UnitID="VD1"') + sample.slice(at + detector.length);
    const app = await openEditor(context, { files: { ...iconFiles(), "/tmp/odd.scp": { text: odd } } });
    const { page } = app;
    const dialog = page.getByRole("dialog");
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      await page.locator("#Name").fill("Lobby");
      await addDamperModules(page, 1);
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(1);
      const before = await shownModules(page);

      await queueAnswers(page, "Discard", "/tmp/odd.scp");
      await page.getByRole("button", { name: "Open project" }).click();
      await dialog.getByRole("heading", { name: "Some problems opening project." }).waitFor();
      expect(await dialog.getByRole("listitem").allInnerTexts()).toEqual([
        "00:01 was an alarm point in one fire cell but not another. This is not supported yet. It is now an alarm point in all its fire cells.",
      ]);
      await dialog.getByText("You can still open the file, but some things may be missing.").waitFor();
      await dialog.getByRole("button", { name: "Close" }).click();
      await dialog.waitFor({ state: "detached" });
      expect(await shownModules(page)).toEqual(before);
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Lobby ●");

      // Continue opens it, from its path: nothing unsaved.
      await queueAnswers(page, "Discard", "/tmp/odd.scp");
      await page.getByRole("button", { name: "Open project" }).click();
      await dialog.getByRole("button", { name: "Continue" }).click();
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(3);
      await expect.poll(() => windowTitle(page)).toBe("Velmora Configurator - Hotel & Spa <1>");
    } finally {
      await app.close();
    }
  });
});
