import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { calls, iconFiles, openApp, type OpenPage } from "./support/app";
import { windowConfigs } from "./support/configs";

// What the windows show when something fails where it is drawn or read: a view that throws shows
// its error in its place inside a window that still works, and files the page refuses (one above
// the size limit, one the shell would not convert) are named with the reason.

const opened: OpenPage[] = [];
afterAll(async () => {
  for (const app of opened) await app.close();
});

async function open(...args: Parameters<typeof openApp>) {
  const app = await openApp(...args);
  opened.push(app);
  return app;
}

const closeConnectDialog = async (page: Page) => {
  await page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" }).waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
};

describe("a view that fails while it is drawn", () => {
  it("shows its error in its place; the title bar, Retry and closing still work", async () => {
    const { page, consoleErrors } = await open({ fake: { config: { ...windowConfigs.dev, mode: "teleport" }, files: iconFiles() } });
    const shown = page.locator('[data-role="view-error"]');
    await expect.poll(() => shown.locator("pre").textContent()).toBe("Unhandled case: teleport");
    expect(await shown.getByRole("heading").textContent()).toBe("Error");
    await expect.poll(() => consoleErrors.some((e) => e.includes("A view failed: Unhandled case: teleport"))).toBe(true);
    expect(await page.getByTestId("window-title").innerText()).toBe("VADU Studio");

    // Drawn again, it fails again, and says so again.
    const failures = () => consoleErrors.filter((e) => e.includes("A view failed:")).length;
    const before = failures();
    await shown.getByRole("button", { name: "Retry" }).click();
    await expect.poll(failures).toBe(before + 1);
    await shown.waitFor();

    await page.getByRole("button", { name: "Minimise" }).click();
    await expect.poll(async () => (await calls(page)).some((c) => c.command === "plugin:window|minimize")).toBe(true);
    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => page.evaluate("window.__FAKE__.destroyed")).toBe(true);
  });
});

describe("files the pages refuse", () => {
  // Handing the browser a file of 4 MiB takes seconds on a loaded machine.
  it("the CFG uploader names a file above 4 MiB and reads nothing of it", { timeout: 90_000 }, async () => {
    const { page } = await open({ fake: { config: windowConfigs.dev, files: iconFiles() }, hash: "/cfg-uploader" });
    await closeConnectDialog(page);
    await page.getByRole("button", { name: "Add Central unit" }).click();
    const file = page.getByTestId("cfg-file-file");
    await file.setInputFiles({ name: "large.cfg", mimeType: "text/plain", buffer: Buffer.alloc(4 * 1024 * 1024 + 1, "P") });
    await expect
      .poll(() => page.getByTestId("cfg-file-error").textContent(), { timeout: 60_000 })
      .toBe("Error: File is too large: large.cfg is 4194305 bytes; the limit is 4 MiB");
  });

  it("the WebDFF page shows why the shell did not convert the chosen file", async () => {
    const { page } = await open({
      fake: { config: windowConfigs.dev, files: iconFiles(), dialogAnswers: ["/forms/big.dff"] },
      hash: "/web-dff",
    });
    await page.getByRole("button", { name: "Open DFF..." }).click();
    await expect.poll(() => page.getByTestId("web-dff-error").textContent()).toBe("Error: Failed to convert DFF");
    expect(await page.locator(".dff-form").count()).toBe(0);
  });
});
