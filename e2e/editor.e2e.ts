import { readFileSync } from "node:fs";
import type { BrowserContext, Locator, Page } from "@playwright/test";
import { moduleModels, projectAddresses } from "../web/catalogue";
import { emptyProject, ensureFireCells, newModule, type DamperModule } from "../web/project";
import { t as projectT } from "../web/project/testSupport";
import { calls, destroyed, iconFiles, newContext, queueAnswers, requestClose, written, type FakeSetup } from "./support/app";
import { windowConfigs } from "./support/configs";
import { byId, expectListed, expectTitle, moduleAt, moduleGrid, scrollList, shownModules, type ShownModule } from "./support/editor";
import { expect, test, type OpenApp } from "./support/fixtures";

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
const addresses = async (page: Page) => (await shownModules(page)).map((m) => m.address);

/** Adds modules of the first model in the add form's list (DMA-1_004). */
async function addDamperModules(page: Page, qty: number) {
  await page.locator("form:has(#qty-input) button[aria-haspopup=listbox]").click();
  await page.getByRole("option").first().click();
  await page.locator("#qty-input").fill(String(qty));
  await page.locator("#add-button").click();
}

test.describe("project editor", () => {
  // Each test opens its own editor: the long file's tests may share the workers.
  test.describe.configure({ mode: "parallel" });
  let context: BrowserContext;
  test.beforeAll(async ({ browser }) => {
    context = await newContext(browser);
  });
  test.afterAll(() => context.close());

  const openEditor = async (openApp: OpenApp, fake: FakeSetup = {}) =>
    (await openApp({ context, fake: { config, files: iconFiles(), ...fake } })).page;

  test("adds modules with consecutive addresses, undoes a typed name in one step, validates and saves", async ({ openApp }) => {
    const page = await openEditor(openApp, { dialogAnswers: ["/tmp/Lobby.scp"] });
    await page.getByRole("button", { name: "New empty project" }).click();
    await expect(page.locator("#add-button")).toBeVisible();
    await expectTitle(page, "Velmora Configurator - Unnamed project");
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
    await expect(page.getByTestId("module-row")).toHaveCount(3);
    await expect(page.getByTestId("gap-row")).toHaveCount(0);
    await expectTitle(page, "Velmora Configurator - Lobby ●");
    await expect.poll(() => page.evaluate(() => (window as unknown as { sawNewRow?: boolean }).sawNewRow)).toBe(true);
    await expect(page.locator("[data-new]")).toHaveCount(0);

    // Function-test settings: Modbus/digital input for every fire cell in use.
    await page.getByRole("button", { name: "Function Test settings" }).click();
    const dialog = page.getByTestId("function-test-dialog");
    await expect(dialog.getByTestId("function-test-setting")).toHaveText([/^Weekly schedule: 12:00\.\s+Mon, Wed, Fri, Sun$/], {
      useInnerText: true,
    });
    await dialog.getByText("All fire cells").click();
    await dialog.getByText("Use modbus/digital input only").click();
    await dialog.getByRole("button", { name: "Apply" }).click();
    await expect(dialog.getByTestId("function-test-setting")).toHaveText(["Modbus/digital input"], { useInnerText: true });
    await dialog.getByRole("button", { name: "OK" }).click();
    await expect(dialog).toHaveCount(0);

    await page.locator("#Name").fill("Lobby2");
    await page.getByRole("button", { name: "Undo" }).click();
    await expect(page.locator("#Name")).toHaveValue("Lobby");

    await page.locator("#PIN").fill("");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expect(page.getByText("PIN code for the central unit must be present")).toBeVisible();
    await expect.poll(() => focused(page)).toBe("PIN");
    await page.locator("#PIN").fill("1234");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expectTitle(page, "Velmora Configurator - Lobby");
    await expect.poll(async () => (await written(page))["/tmp/Lobby.scp"]).toContain('Name="Lobby"');
  });

  test("points validation errors at their fields: the Add button, a repeated damper name, the project name", async ({ openApp }) => {
    const page = await openEditor(openApp);
    const save = page.getByRole("button", { name: "Save", exact: true });
    await page.getByRole("button", { name: "New empty project" }).click();
    // A problem in the project settings opens the closed side panel and keeps it open.
    const panel = page.getByTestId("side-panel");
    const panelButton = page.getByRole("button", { name: "panel", exact: true });
    await panelButton.click();
    await expect(panel).toHaveAttribute("data-open", "false");
    // Nothing changed yet: Save is off, Save as checks the same.
    await page.getByRole("button", { name: "Save as", exact: true }).click();
    await expect(page.getByText("Project name missing")).toBeVisible();
    await expect(panel).toHaveAttribute("data-open", "true");
    await expect.poll(() => focused(page)).toBe("Name");
    await expect(panelButton).toBeDisabled();
    // While validation shows, the next problem takes over: no modules, at the Add button.
    await page.locator("#Name").fill("Lobby");
    await expect(
      page.getByText("There are no modules in the list. Select module and add click on 'Add' to add one or more modules"),
    ).toBeVisible();
    await expect.poll(() => focused(page)).toBe("add-button");
    await expect(panelButton).toBeEnabled();

    await addDamperModules(page, 2);
    await expect(page.getByTestId("module-row")).toHaveCount(2);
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
    await expect(page.getByTestId("module-row")).toHaveCount(0);
    await save.click();
    await expect(page.getByText("Damper name must be unique")).toBeVisible();
    await expect(tab("All")).toHaveAttribute("aria-checked", "true");
    await expect(tab("I/O")).toBeDisabled();
    const firstId = await damperName(first!).getAttribute("id");
    await expect.poll(() => focused(page)).toBe(firstId);
    // While validation shows, the next problem found takes the focus: here the emptied name.
    await page.locator("#Name").fill("");
    await expect(page.getByText("Project name missing")).toBeVisible();
    await expect.poll(() => focused(page)).toBe("Name");
    expect(await calls(page, "plugin:dialog|save")).toEqual([]);
  });

  test("fills a gap with '+', and moves the focus after removing, enabling, undo and redo", async ({ openApp }) => {
    const page = await openEditor(openApp);
    const undo = page.getByRole("button", { name: "Undo" });
    const redo = page.getByRole("button", { name: "Redo" });
    await page.getByRole("button", { name: "New empty project" }).click();
    await addDamperModules(page, 5);
    await expect(page.getByTestId("module-row")).toHaveCount(5);
    await expect.poll(() => addresses(page)).toEqual(["00:01", "00:02", "00:03", "00:04", "00:05"]);
    const added = await shownModules(page);
    // Removing a module focuses the remove button of the next one.
    for (const [i, m] of added.slice(0, 4).entries()) {
      await byId(page, m.id + "-remove-button").click();
      await expect.poll(() => focused(page)).toBe(added[i + 1]!.id + "-remove-button");
    }
    const gaps = page.getByTestId("gap-row");
    await expect(gaps).toHaveText([/^4 empty addresses\s*\+$/], { useInnerText: true });
    // The gap stands before the module at 00:05.
    await expect
      .poll(() =>
        page
          .getByTestId("module-grid")
          .evaluate((grid) => Array.from(grid.querySelectorAll("[data-testid]"), (e) => e.getAttribute("data-testid"))),
      )
      .toEqual(["gap-row", "module-row"]);
    await gaps.getByRole("button", { name: "+" }).click();
    await expect.poll(() => addresses(page)).toEqual(["00:01", "00:05"]);
    await expect(gaps).toHaveText([/^3 empty addresses\s*\+$/], { useInnerText: true });

    // A long list: undo brings what it restores into view, redo repeats the change's own focus.
    // The 38 new modules fill 00:02 to 00:04 and 00:06 to 00:40; the grid draws the rows in view.
    await addDamperModules(page, 38);
    await expectListed(page, 40);
    await scrollList(page, "end");
    await expect.poll(async () => (await addresses(page)).slice(-2)).toEqual(["00:39", "00:40"]);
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
    const name = byId(page, damperId + "-name");
    const selected = () =>
      name.evaluate((el) => {
        const input = el as HTMLInputElement;
        return (
          document.activeElement === input &&
          input.selectionStart === 0 &&
          input.selectionEnd === input.value.length &&
          input.value.length > 0
        );
      });
    await enabled.uncheck();
    await expect(name).toHaveValue("");
    await enabled.check();
    await expect.poll(selected).toBe(true);
    await undo.click();
    await expect(name).toHaveValue("");
    await expect.poll(() => inView(byId(page, damperId + "-enabled"))).toBe(true);
    expect(await focused(page)).not.toBe(damperId + "-name");
    await redo.click();
    await expect.poll(selected).toBe(true);
  });

  test("asks before closing with unsaved changes: Cancel, and Save as with a cancelled file dialog, keep the window", async ({
    openApp,
  }) => {
    const page = await openEditor(openApp);
    const asked = async () => (await calls(page, "plugin:dialog|message")).length;
    await page.getByRole("button", { name: "New empty project" }).click();
    await page.locator("#Name").fill("Lobby");
    await addDamperModules(page, 1);
    await expectTitle(page, "Velmora Configurator - Lobby ●");

    await queueAnswers(page, "Cancel");
    await requestClose(page);
    await expect.poll(asked).toBe(1);
    const [question] = await calls(page, "plugin:dialog|message");
    expect(question!.payload).toMatchObject({
      message: "There are unsaved changes. Do you want to save or discard the project?",
      title: "Velmora Configurator",
      kind: "warning",
      buttons: { yes: "Save as", no: "Discard", cancel: "Cancel" },
    });

    await queueAnswers(page, "Save as", null);
    await requestClose(page);
    await expect.poll(async () => (await calls(page, "plugin:dialog|save")).length).toBe(1);
    await expect.poll(asked).toBe(2);
    await expect(page.locator("#Name")).toBeVisible();
    await expectTitle(page, "Velmora Configurator - Lobby ●");
    // The next close request is handled after the cancelled one has ended: once it asks, a
    // destroy that the cancelled file dialog led to would have come.
    await queueAnswers(page, "Cancel");
    await requestClose(page);
    await expect.poll(asked).toBe(3);
    expect(await destroyed(page)).toBe(false);

    await queueAnswers(page, "Discard");
    await requestClose(page);
    await expect.poll(() => destroyed(page)).toBe(true);
  });

  test("limits the add form to 236 modules and adds nothing for a quantity of 0 (an empty step in the history)", async ({ openApp }) => {
    const page = await openEditor(openApp);
    const qty = page.locator("#qty-input");
    const add = async (n: string) => {
      await qty.fill(n);
      await page.locator("#add-button").click();
    };
    const tip = (text: string) => page.getByText(text, { exact: true });
    // Each change redraws the grid of some 236 listed rows: slow on a loaded machine, and waited for.
    await page.getByRole("button", { name: "New empty project" }).click();
    await addDamperModules(page, 234);
    await expectListed(page, 234);
    await add("0");
    await add("5");
    await expect(tip("You have 2 modules left to add. Configurator allows max 236 modules.")).toBeVisible();
    await expect.poll(() => focused(page)).toBe("qty-input");
    await expectListed(page, 234);
    // The message goes once a field of the form loses the focus.
    await page.locator("#Name").focus();
    await expect(tip("You have 2 modules left to add. Configurator allows max 236 modules.")).toHaveCount(0);
    await add("2");
    await expectListed(page, 236);
    await add("1");
    await expect(tip("Configurator allows maximum 236 modules.")).toBeVisible();
    await expectListed(page, 236);

    // Undo: the two added (the list scrolls to the last row's remove button), then the empty
    // step of the 0, then the 234.
    const undo = page.getByRole("button", { name: "Undo" });
    await page.getByTestId("module-grid").evaluate((grid) => grid.parentElement!.scrollTo({ top: 0 }));
    await undo.click();
    await expectListed(page, 234);
    // The last row is the 234th address, 63:57, far below the top of the list.
    const lastInView = async () => {
      const last = await moduleAt(page, "63:57");
      return !!last && (await inView(byId(page, last.id + "-remove-button")));
    };
    // A smooth scroll down the whole list: it takes its time on a loaded machine.
    await expect.poll(lastInView).toBe(true);
    await undo.click();
    await expect(page.getByRole("button", { name: "Redo" })).toBeEnabled();
    await expectListed(page, 234);
    await undo.click();
    await expectListed(page, 0);
    await expect(undo).toBeDisabled();
  });

  test("switches a damper on by a typed blank, counts an I/O module's connections, and undo shows the tab of what it restores", async ({
    openApp,
  }) => {
    const page = await openEditor(openApp);
    await page.getByRole("button", { name: "New empty project" }).click();
    await addDamperModules(page, 1);
    await page.locator("form:has(#qty-input) button[aria-haspopup=listbox]").click();
    await page.getByRole("option", { name: moduleModels.IOB.dispName, exact: true }).click();
    await expect.poll(() => focused(page)).toBe("qty-input");
    await page.locator("#add-button").click();
    await expect(page.getByTestId("module-row")).toHaveCount(2);
    await expect
      .poll(async () => (await shownModules(page)).map((m) => m.product))
      .toEqual([moduleModels["DMA-1_004"].dispName, moduleModels.IOB.dispName]);
    const [damper, io] = await shownModules(page);

    // A blank typed into the empty name of a switched-off damper switches it on with its default name.
    const enabled = byId(page, damper!.id + "-row")
      .locator("input[id$='-enabled']")
      .first();
    const damperId = (await enabled.getAttribute("id"))!.replace(/-enabled$/, "");
    const name = byId(page, damperId + "-name");
    await expect(name).not.toHaveValue("");
    const defaultName = await name.inputValue();
    await enabled.uncheck();
    await expect(name).toHaveValue("");
    await name.focus();
    await page.keyboard.type(" ");
    await expect(name).toHaveValue(defaultName);
    await expect(enabled).toBeChecked();

    // The connections' title counts those with a function; choosing one focuses and selects its name.
    const connections = byId(page, io!.id + "-row").locator("summary");
    await expect(connections).toHaveText("Input (0/14) Output (0/7)", { useInnerText: true });
    const input3 = page.getByPlaceholder("Input #3");
    const input3Id = (await input3.getAttribute("id"))!.replace(/-name$/, "");
    await byId(page, input3Id + "-action").click();
    await page.getByRole("option", { name: "Fire Alarm Input", exact: true }).click();
    await expect(connections).toHaveText("Input (1/14) Output (0/7)", { useInnerText: true });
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
    const lastEnabled = byId(page, damper!.id + "-row")
      .locator("input[id$='-enabled']")
      .last();
    await lastEnabled.check();
    const tab = (name: string) => page.getByRole("radio", { name, exact: true });
    await tab("I/O").click();
    await expect(page.getByTestId("module-row")).toHaveCount(1);
    await expect(page.getByTestId("gap-row")).toHaveText([/^1 hidden damper module(,|\s*$)/], { useInnerText: true });
    await page.getByRole("button", { name: "Undo" }).click();
    await expect(page.getByTestId("module-row")).toHaveCount(2);
    await expect(tab("All")).toHaveAttribute("aria-checked", "true");
    await expect.poll(() => inView(lastEnabled)).toBe(true);
    await expect(lastEnabled).not.toBeChecked();

    // Undoing a settings change opens the closed side panel at its input.
    await page.locator("#Name").fill("Lobby");
    await page.getByRole("button", { name: "panel", exact: true }).click();
    await expect(page.getByTestId("side-panel")).toHaveAttribute("data-open", "false");
    await page.getByRole("button", { name: "Undo" }).click();
    await expect(page.getByTestId("side-panel")).toHaveAttribute("data-open", "true");
    await expect(page.locator("#Name")).toHaveValue("");
    await expect.poll(() => inView(page.locator("#Name"))).toBe(true);
  });

  test("opens the window's file unchanged and without a path; saving asks for a path once, a failed save and an unreadable file are shown", async ({
    openApp,
  }) => {
    const sample = readFileSync("web/project/testdata/small.scp", "utf8");
    const page = await openEditor(openApp, { config: { ...config, scp: sample }, unwritable: ["/readonly/spa.scp"] });
    const saveDialogs = async () => (await calls(page, "plugin:dialog|save")).map((c) => c.payload);
    const save = page.getByRole("button", { name: "Save", exact: true });
    await expect(page.getByTestId("module-row").nth(2)).toBeVisible();
    await expect(page.getByTestId("module-row")).toHaveCount(3);
    // What the file holds: nothing to save until it is edited; Save as asks where.
    await expectTitle(page, "Velmora Configurator - Hotel & Spa <1>");
    await expect(save).toBeDisabled();
    await queueAnswers(page, "/tmp/spa.scp");
    await page.getByRole("button", { name: "Save as", exact: true }).click();
    await expectTitle(page, "Velmora Configurator - Hotel & Spa <1>");
    await expect.poll(saveDialogs).toEqual([{ filters: [{ name: "SCP", extensions: ["scp"] }], defaultPath: "Hotel & Spa <1>.scp" }]);
    await expect.poll(async () => (await written(page))["/tmp/spa.scp"]).toContain("Hotel &amp; Spa &lt;1&gt;");

    // Saved again: the same path, no dialog.
    await page.locator("#Name").fill("Spa");
    await expectTitle(page, "Velmora Configurator - Spa ●");
    await save.click();
    await expectTitle(page, "Velmora Configurator - Spa");
    await expect.poll(async () => (await written(page))["/tmp/spa.scp"]).toContain('Name="Spa"');
    expect(await saveDialogs()).toHaveLength(1);

    // A refused write: the shell's message dialog shows the error, the project stays unsaved.
    await page.locator("#Name").fill("Spa2");
    await queueAnswers(page, "/readonly/spa.scp");
    await page.getByRole("button", { name: "Save as", exact: true }).click();
    await expect
      .poll(async () => (await calls(page, "plugin:dialog|message")).map((c) => c.payload))
      .toEqual([{ message: "Permission denied (os error 13)", title: "Velmora Configurator", kind: "error" }]);
    expect(await saveDialogs()).toHaveLength(2);
    await expectTitle(page, "Velmora Configurator - Spa2 ●");

    // A file that cannot be read: the problem dialog with the error; the open project stays.
    await queueAnswers(page, "Discard", "/tmp/missing.scp");
    await page.getByRole("button", { name: "Open project" }).click();
    const dialog = page.getByRole("dialog");
    await expect(dialog.getByRole("heading", { name: "Could not open project." })).toBeVisible();
    await expect(dialog.getByRole("listitem")).toHaveText(["No such file or directory (os error 2)"], { useInnerText: true });
    await expect(dialog.getByRole("button", { name: "Continue" })).toHaveCount(0);
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect(dialog).toHaveCount(0);
    await expect(page.locator("#Name")).toHaveValue("Spa2");
    await expectTitle(page, "Velmora Configurator - Spa2 ●");
  });

  const key = "velmora-configurator.project";
  for (const [kind, stored, rows] of [
    [
      "a project",
      JSON.stringify({
        ...emptyProject(),
        modules: [newModule("DMA-1_004", { group: 0, station: 7 }, [1], projectT)],
        fireCells: ensureFireCells([], 1),
      }),
      1,
    ],
    ["a broken one", '{"modules": 5}', 0],
  ] as const) {
    test(`takes a project handed over in the local storage, and leaves a broken one with the start page: ${kind}`, async ({ openApp }) => {
      const { page } = await openApp({ context, fake: { config, files: iconFiles() }, storage: { [key]: stored } });
      if (rows) {
        await expect(page.getByTestId("module-row")).toBeVisible();
        await expect.poll(() => addresses(page)).toEqual(["00:07"]);
      } else await expect(page.getByRole("heading", { name: "Start" })).toBeVisible();
      await expect.poll(() => page.evaluate((k) => localStorage.getItem(k), key)).toBeNull();
      // Taken over (the key is gone) and still showing.
      await expect(page.getByRole("toolbar")).toBeVisible();
      if (!rows) await expect(page.getByRole("heading", { name: "Start" })).toBeVisible();
    });
  }

  test("with a full bus, points at problems in rows far out of view and lets Tab go on to the next row", async ({ openApp }) => {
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
    const { page } = await openApp({
      context,
      fake: { config, files: iconFiles() },
      storage: { "velmora-configurator.project": JSON.stringify(project) },
    });
    await expectListed(page, 236);
    await scrollList(page, "top");
    await expect.poll(async () => (await shownModules(page))[0]?.address).toBe("00:01");

    // Saving points at the fire cells of 63:55, the row before the last but one.
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expect(page.getByText("The module has no connection to any fire cell")).toBeVisible();
    await expect(byId(page, lonely.id + "-fire-cells")).toBeFocused();
    await expect.poll(() => inView(byId(page, lonely.id + "-fire-cells"))).toBe(true);

    // Mended there, the next problem takes the focus: the first damper named "Twin", a
    // damper's field (not the module's) in a row out of view again.
    await page.keyboard.type("1");
    await expect(page.getByText("Damper name must be unique")).toBeVisible();
    const twinName = byId(page, twin.dampers[0]!.id + "-name");
    await expect(twinName).toBeFocused();
    await expect.poll(() => inView(twinName)).toBe(true);

    // Tab goes through the rest of the row and on to the next row's address.
    const next = at(62, 31);
    for (let i = 0; i < 10 && !(await focused(page)).startsWith(next.id); i++) await page.keyboard.press("Tab");
    expect(await focused(page)).toBe(next.id + "-address");
    // The row holding the focus stays drawn while the list scrolls away from it.
    await scrollList(page, "top");
    await expect.poll(async () => (await shownModules(page))[0]?.address).toBe("00:01");
    expect(await focused(page)).toBe(next.id + "-address");
  });

  test("with a full bus, a fast scroll shows the rows coming into view as their ground at their size, a slow one draws them", async ({
    openApp,
  }) => {
    const modules = projectAddresses.map((a) => newModule("DMA-1_004", { ...a }, [1], projectT));
    const project = { ...emptyProject(), modules, fireCells: ensureFireCells([], 1) };
    const { page } = await openApp({
      context,
      fake: { config, files: iconFiles() },
      storage: { "velmora-configurator.project": JSON.stringify(project) },
    });
    await expectListed(page, 236);
    const settled = async () => {
      await expect(page.locator("[data-testid^=module-row-]")).toHaveCount(0);
      await expect(page.getByTestId("module-row").first()).toBeVisible();
    };
    await settled();
    // Steps of a part of the view, one a frame from the top; after each frame, how the rows in
    // view look and how high each is, and the list's height.
    const scroll = (part: number) =>
      moduleGrid(page).evaluate(
        (grid, part) =>
          new Promise<{ looks: string[]; heights: number[]; listHeights: number[] }>((done) => {
            const list = grid.parentElement!;
            const seen = { looks: [] as string[], heights: [] as number[], listHeights: [] as number[] };
            let steps = 0;
            const frame = () => {
              for (const item of grid.querySelectorAll<HTMLElement>(":scope > [data-key]")) {
                const row = item.querySelector<HTMLElement>("[data-testid^=module-row]");
                const r = item.getBoundingClientRect();
                if (!row || r.bottom < list.getBoundingClientRect().top || r.top > window.innerHeight) continue;
                seen.looks.push(row.dataset.testid!);
                seen.heights.push(r.height);
              }
              seen.listHeights.push(list.scrollHeight);
              if (steps++ === 12) return done(seen);
              list.scrollTop += list.clientHeight * part;
              requestAnimationFrame(frame);
            };
            list.scrollTop = 0;
            requestAnimationFrame(() => requestAnimationFrame(frame));
          }),
        part,
      );
    const row = await page
      .getByTestId("module-row")
      .first()
      .evaluate((r) => r.parentElement!.getBoundingClientRect().height);

    // Half a view a frame: the rows that come are their ground, as high as a drawn row, and the
    // list keeps its height.
    const fast = await scroll(0.5);
    expect(fast.looks).toContain("module-row-ground");
    expect(new Set(fast.heights)).toEqual(new Set([row]));
    expect(new Set(fast.listHeights).size).toBe(1);
    // Once the list stands they are drawn and then get their inputs.
    await settled();

    // A tenth of a view a frame: every row that comes is drawn.
    await scrollList(page, "top");
    await settled();
    const slow = await scroll(0.1);
    expect(slow.looks).not.toContain("module-row-ground");
    expect(slow.looks).toContain("module-row-drawn");
    await settled();
  });

  test("opens the connect dialog for scan, read and write over a serial connection", async ({ openApp }) => {
    const page = await openEditor(openApp);
    const connectDialog = page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" });
    const expectConnectDialog = async () => {
      await expect(connectDialog).toBeVisible();
      await page.keyboard.press("Escape");
      await expect(connectDialog).toHaveCount(0);
    };
    // The tool bar's New project list closes on a click outside it.
    const toolbar = page.getByRole("toolbar");
    await toolbar.getByRole("button", { name: "New project", exact: true }).click();
    await expect(toolbar.getByRole("button", { name: "Scan bus" })).toBeVisible();
    await page.getByRole("heading", { name: "Start" }).click();
    await expect(toolbar.getByRole("button", { name: "Scan bus" })).toHaveCount(0);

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
    await expect(page.getByRole("heading", { name: "Scan for modules" })).toHaveCount(0);
  });

  test("warns about an inconsistent alarm point in an opened file; Close keeps the open project", async ({ openApp }) => {
    // The sample file with the first damper module's detector switched off in one of its two fire cells.
    const detector = '<Component Type="VelmoraDetector" Description="Velmora Detector" Name="Detector" UnitID="VD1">';
    const sample = readFileSync("web/project/testdata/small.scp", "utf8");
    const at = sample.indexOf(detector, sample.indexOf(detector) + 1);
    const odd = sample.slice(0, at) + detector.replace('UnitID="VD1"', 'Enabled="No" UnitID="VD1"') + sample.slice(at + detector.length);
    const page = await openEditor(openApp, { files: { ...iconFiles(), "/tmp/odd.scp": { text: odd } } });
    const dialog = page.getByRole("dialog");
    await page.getByRole("button", { name: "New empty project" }).click();
    await page.locator("#Name").fill("Lobby");
    await addDamperModules(page, 1);
    await expect(page.getByTestId("module-row")).toHaveCount(1);
    const before = await shownModules(page);

    await queueAnswers(page, "Discard", "/tmp/odd.scp");
    await page.getByRole("button", { name: "Open project" }).click();
    await expect(dialog.getByRole("heading", { name: "Some problems opening project." })).toBeVisible();
    await expect(dialog.getByRole("listitem")).toHaveText(
      [
        "00:01 was an alarm point in one fire cell but not another. This is not supported yet. It is now an alarm point in all its fire cells.",
      ],
      { useInnerText: true },
    );
    await expect(dialog.getByText("You can still open the file, but some things may be missing.")).toBeVisible();
    await dialog.getByRole("button", { name: "Close" }).click();
    await expect(dialog).toHaveCount(0);
    await expect.poll(() => shownModules(page)).toEqual(before);
    await expectTitle(page, "Velmora Configurator - Lobby ●");

    // Continue opens it, from its path: nothing unsaved.
    await queueAnswers(page, "Discard", "/tmp/odd.scp");
    await page.getByRole("button", { name: "Open project" }).click();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await expect(page.getByTestId("module-row")).toHaveCount(3);
    await expectTitle(page, "Velmora Configurator - Hotel & Spa <1>");
  });
});
