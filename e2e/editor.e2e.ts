import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { iconFiles, newContext, openApp } from "./support/app";
import { windowConfigs } from "./support/configs";

// The project editor window with a serial connection (no gateway): editing, history, saving
// through the shell's dialogs and files, and asking before unsaved changes are lost.

const config = { ...windowConfigs["velmora-configurator"], vaduCon: { type: "serial", serialPort: "/dev/pts/99", baudrate: null }, extract: false };
const title = (page: Page) => page.getByTestId("window-title").innerText();

describe("project editor", () => {
  let context: BrowserContext;
  beforeAll(async () => {
    context = await newContext();
  });
  afterAll(() => context.close());

  it("adds modules with consecutive addresses, undoes a typed name in one step, validates and saves", async () => {
    const app = await openApp({ context, fake: { config, files: iconFiles(), dialogAnswers: ["/tmp/Lobby.scp"] } });
    const { page } = app;
    page.setDefaultTimeout(5000);
    try {
      await page.getByRole("button", { name: "New empty project" }).click();
      await page.locator("#add-button").waitFor();
      expect(await title(page)).toBe("Velmora Configurator - Unnamed project");
      // A new project has no modules; Save points at the project name first.
      await page.locator("#Name").fill("Lobby");
      await page.locator("#Name").press("Enter");
      await page.getByRole("combobox").filter({ hasText: "Select module" }).or(page.getByText("Select module")).first().click();
      await page.getByRole("option").first().click();
      await page.locator("#qty-input").fill("3");
      await page.locator("#add-button").click();
      await expect.poll(() => page.getByTestId("module-row").count()).toBe(3);
      expect(await page.getByTestId("gap-row").count()).toBe(0);
      expect(await title(page)).toBe("Velmora Configurator - Lobby ●");

      // Function-test settings: Modbus/digital input for every fire cell in use.
      await page.getByRole("button", { name: "Function Test settings" }).click();
      const dialog = page.getByTestId("function-test-dialog");
      expect(await dialog.getByTestId("function-test-setting").allInnerTexts()).toEqual([expect.stringMatching(/^Weekly schedule: 12:00\.\s+Mon, Wed, Fri, Sun$/)]);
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
      await page.locator("#PIN").fill("1234");
      await page.getByRole("button", { name: "Save", exact: true }).click();
      await expect.poll(() => title(page)).toBe("Velmora Configurator - Lobby");
      const written = await page.evaluate(() => (window as unknown as { __FAKE__: { written: Record<string, string> } }).__FAKE__.written);
      expect(written["/tmp/Lobby.scp"]).toContain('Name="Lobby"');
    } finally {
      await app.close();
    }
  });
});
