import type { Page } from "@playwright/test";
import { calls, destroyed, iconFiles } from "./support/app";
import { windowConfigs } from "./support/configs";
import { exactly, expect, test } from "./support/fixtures";

// What the windows show when something fails where it is drawn or read: a view that throws shows
// its error in its place inside a window that still works, and files the page refuses (one above
// the size limit, one the shell would not convert) are named with the reason.

const closeConnectDialog = async (page: Page) => {
  await expect(page.getByRole("dialog").getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog")).toHaveCount(0);
};

test.describe("a view that fails while it is drawn", () => {
  test("shows its error in its place; the title bar, Retry and closing still work", async ({ openApp }) => {
    const { page, consoleErrors } = await openApp({ fake: { config: { ...windowConfigs.dev, mode: "teleport" }, files: iconFiles() } });
    const shown = page.locator('[data-role="view-error"]');
    await expect(shown.locator("pre")).toHaveText(exactly("Unhandled case: teleport"));
    await expect(shown.getByRole("heading")).toHaveText(exactly("Error"));
    await expect.poll(() => consoleErrors.some((e) => e.includes("A view failed: Unhandled case: teleport"))).toBe(true);
    await expect(page.getByTestId("window-title")).toHaveText(exactly("VADU Studio"), { useInnerText: true });

    // Drawn again, it fails again, and says so again.
    const failures = () => consoleErrors.filter((e) => e.includes("A view failed:")).length;
    const before = failures();
    await shown.getByRole("button", { name: "Retry" }).click();
    await expect.poll(failures).toBe(before + 1);
    await expect(shown).toBeVisible();

    await page.getByRole("button", { name: "Minimise" }).click();
    await expect.poll(async () => (await calls(page)).some((c) => c.command === "plugin:window|minimize")).toBe(true);
    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => destroyed(page)).toBe(true);
  });
});

test.describe("files the pages refuse", () => {
  test("the CFG uploader names a file above 4 MiB and reads nothing of it", async ({ openApp }) => {
    const { page } = await openApp({ fake: { config: windowConfigs.dev, files: iconFiles() }, hash: "/cfg-uploader" });
    await closeConnectDialog(page);
    await page.getByRole("button", { name: "Add Central unit" }).click();
    const file = page.getByTestId("cfg-file-file");
    await file.setInputFiles({ name: "large.cfg", mimeType: "text/plain", buffer: Buffer.alloc(4 * 1024 * 1024 + 1, "P") });
    await expect(page.getByTestId("cfg-file-error")).toHaveText(
      exactly("Error: File is too large: large.cfg is 4194305 bytes; the limit is 4 MiB"),
    );
  });

  test("the WebDFF page shows why the shell did not convert the chosen file", async ({ openApp }) => {
    const { page } = await openApp({
      fake: { config: windowConfigs.dev, files: iconFiles(), dialogAnswers: ["/forms/big.dff"] },
      hash: "/web-dff",
    });
    await page.getByRole("button", { name: "Open DFF..." }).click();
    await expect(page.getByTestId("web-dff-error")).toHaveText(exactly("Error: Failed to convert DFF"));
    await expect(page.locator(".dff-form")).toHaveCount(0);
  });
});
