import type { Page } from "@playwright/test";
import { moduleModels } from "../web/catalogue/models";
import { openApp, requestsSent, type OpenPage } from "./support/app";
import { rigConfig } from "./support/bus-rig";
import { expect, test } from "./support/fixtures";

// The developer pages against the real local server: the Manager and the Agent View over the
// agent's walk of the simulated bus, and the API Viewer over the server's own document. One
// window goes through them in turn.

test.use({
  bus: {
    modules: [
      { addr: "61:01", model: "IOB", version: "2.0.1" },
      { addr: "00:10", model: "IOC", version: "1.4" },
      { addr: "00:02", model: "IOA", version: "1.2.0", serial_number: 4711 },
    ],
    central: { addr: "00:60", type_text: "CTR V2.12.0" },
  },
});
test.describe.configure({ mode: "serial" });

let app: OpenPage;
const cspViolations = () => app.page.evaluate(() => (window as unknown as { cspViolations: string[] }).cspViolations);

test.beforeAll(async ({ browser, rig }) => {
  app = await openApp(browser, {
    fake: { config: rigConfig(rig, { mode: "dev" }) },
    hash: "/manager",
    prepare: (page) =>
      page.addInitScript(() => {
        const seen: string[] = [];
        Object.assign(window, { cspViolations: seen });
        document.addEventListener("securitypolicyviolation", (e) => seen.push(`${e.violatedDirective} ${e.blockedURI}`));
      }),
  });
});
test.afterAll(async () => {
  await app?.close();
});

async function connectToGateway(page: Page, gateway: string, fill: boolean) {
  const dialog = page.getByRole("dialog");
  await expect(dialog.getByRole("heading", { name: "Connect to VADU" })).toBeVisible();
  // A bus-level connection has no unit fields.
  await expect(page.locator("#connect-unit-type, #connect-vadu-address")).toHaveCount(0);
  if (fill) await dialog.getByLabel("IP-address").fill(gateway);
  else await expect(dialog.getByLabel("IP-address")).toHaveValue(gateway);
  await dialog.getByRole("button", { name: "Connect", exact: true }).click();
  await expect(dialog).toHaveCount(0);
}

const secondsOfDay = (hms: string) => hms.split(":").reduce((s, part) => s * 60 + Number(part), 0);
const cursor = (page: Page) => page.evaluate(() => document.body.style.cursor);

test.describe("developer pages", () => {
  test("Manager lists the modules the agent found, without the silent ones, by address", async ({ rig }) => {
    const { page } = app;
    await connectToGateway(page, rig.gateway, true);
    const manager = page.getByTestId("manager");
    await expect(manager.getByRole("cell")).toHaveText(
      [
        ["00:02", moduleModels.IOA.dispName],
        ["00:10", moduleModels.IOC.dispName],
        // The central unit answers at its bus address like a module.
        ["00:60", moduleModels.CTR.dispName],
        ["61:01", moduleModels.IOB.dispName],
      ].flat(),
      { useInnerText: true },
    );
    await expect(manager.getByRole("columnheader")).toHaveText(["Address", "Product"], { useInnerText: true });

    // Dragging the handle far to the left stops at 50 px; a double click gives the automatic width back.
    const heading = manager.getByRole("columnheader", { name: "Address" });
    const width = async () => (await heading.boundingBox())!.width;
    const auto = await width();
    const handle = (await heading.getByTestId("resize-handle").boundingBox())!;
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x - 300, handle.y + handle.height / 2, { steps: 4 });
    await expect.poll(width).toBe(50);
    await expect.poll(() => cursor(page)).toBe("e-resize");
    await page.mouse.move(handle.x + handle.width / 2 + 40, handle.y + handle.height / 2, { steps: 2 });
    await expect.poll(async () => Math.round(await width())).toBe(Math.round(auto + 40));
    await expect.poll(() => cursor(page)).toBe("ew-resize");
    await page.mouse.up();
    await expect.poll(() => cursor(page)).toBe("");
    await heading.dblclick();
    await expect.poll(width).toBe(auto);
  });

  test("Agent View shows every cell, the silent modules left out until asked, times in UTC", async ({ rig }) => {
    const { page } = app;
    // The DELETE goes once the requests in flight have ended (each within its 5 s).
    const deletes = () => requestsSent(page, "DELETE", `/net/${encodeURIComponent(rig.gateway)}`);
    const before = await deletes();
    await page.getByRole("navigation").getByRole("link", { name: "Agent View" }).click();
    // Leaving the Manager disconnected its connection; the form shows the stored values.
    await connectToGateway(page, rig.gateway, false);
    await expect.poll(deletes).toBe(before + 1);

    const view = page.getByTestId("agent-view");
    await expect(view.getByText("Agent active")).toBeVisible();
    await expect(view.getByRole("checkbox", { name: "Agent active" })).toBeChecked();
    await expect(view.getByRole("checkbox", { name: "Agent active" })).toBeDisabled();
    await expect(view.locator("thead th")).toHaveText(["Address", "Device Type", "FW Ver", "Variant", "Option", "Serial Nr"], {
      useInnerText: true,
    });

    const shown = view.locator("tbody tr:visible");
    const firstCells = shown.locator("td:first-child");
    await expect(firstCells).toHaveText(["00:02", "00:10", "00:60", "61:01"], { useInnerText: true });
    const row02 = shown.first().locator("td");
    await expect(row02.nth(1)).toHaveText("IOA");
    await expect(row02.nth(2)).toHaveText("1.2.0");
    await expect(row02.nth(5)).toHaveText("4711");
    // The hidden silent addresses take no room: the table holds the shown rows only, each right
    // below the one before.
    const rows = view.locator("tbody tr");
    await expect(rows).toHaveCount(4);
    const boxes = await rows.evaluateAll((rows) =>
      rows.map((r) => ({ top: r.getBoundingClientRect().top, bottom: r.getBoundingClientRect().bottom })),
    );
    for (let i = 1; i < boxes.length; i++) expect(boxes[i]!.top).toBeCloseTo(boxes[i - 1]!.bottom, 0);

    await view.getByText("Show silent").click();
    await expect.poll(async () => (await firstCells.allInnerTexts()).slice(0, 3)).toEqual(["00:01", "00:02", "00:03"]);
    await expect(shown.first().locator("td").nth(1)).toHaveText("Silent error");
    const all = await firstCells.allInnerTexts();
    expect(all).toEqual([...all].sort());
    expect(all.length).toBeGreaterThan(63);

    await view.getByText("Show times").click();
    const times = shown.first().locator("td span.font-light");
    await expect.poll(async () => (await times.allInnerTexts()).filter(Boolean).length).toBeGreaterThan(0);
    const now = secondsOfDay(new Date().toISOString().slice(11, 19));
    for (const time of (await times.allInnerTexts()).filter(Boolean)) {
      expect(time).toMatch(/^\d\d:\d\d:\d\d$/);
      const drift = Math.abs(now - secondsOfDay(time));
      expect(Math.min(drift, 86_400 - drift)).toBeLessThan(120);
    }
  });

  test("API Viewer shows loading, then the server's document naming this server, under the page's CSP, fetching nothing else", async ({
    rig,
  }) => {
    const { page } = app;
    const requests: string[] = [];
    page.on("request", (r) => requests.push(`${r.method()} ${r.url()}`));
    // The document is held back until the page has shown that it loads; the viewer never says
    // that it has no document.
    let releaseDocument!: () => void;
    const documentHeld = new Promise<void>((resolve) => (releaseDocument = resolve));
    const documentUrl = `http://${rig.serverAddress}/api`;
    await page.route(documentUrl, async (route) => {
      await documentHeld;
      await route.continue();
    });
    await page.evaluate(() => {
      const seen: string[] = [];
      Object.assign(window, { emptyViewer: seen });
      new MutationObserver(() => {
        if (document.body.textContent?.includes("No API definition provided.")) seen.push("shown");
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await page.getByRole("navigation").getByRole("link", { name: "API Viewer" }).click();
    const viewer = page.getByTestId("api-viewer");
    await expect(viewer.getByRole("status").getByText("Loading the API document")).toBeVisible();
    releaseDocument();
    await expect(viewer.locator(".swagger-ui .info .title").getByText("VADU Studio API")).toBeVisible();
    await expect(viewer.locator(".opblock-summary-path", { hasText: "/serial" }).first()).toBeVisible();
    await expect(viewer.getByRole("status")).toHaveCount(0);
    expect(await page.evaluate(() => (window as unknown as { emptyViewer: string[] }).emptyViewer)).toEqual([]);
    await expect(viewer.locator(".servers select option")).toHaveText([`http://${rig.serverAddress}`], { useInnerText: true });
    await page.unroute(documentUrl);
    await expect(viewer).toHaveCSS("background-color", "rgb(255, 255, 255)");
    const server = `http://${rig.serverAddress}/`;
    const pages = new URL(page.url()).origin + "/";
    // Besides the document, only the disconnect of the Agent View's connection, which was left.
    // A read the Agent View had started just before it was left may come too: the disconnect
    // waits for it.
    const connection = `${server}net/${encodeURIComponent(rig.gateway)}`;
    const ownReads = () => requests.filter((r) => r.includes(server) && !r.includes(`${connection}/`)).sort();
    await expect.poll(ownReads).toEqual([`DELETE ${connection}`, `GET ${server}api`]);
    const urls = requests.map((r) => r.split(" ")[1]!);
    expect(urls.filter((url) => !url.startsWith(pages) && !url.startsWith(server))).toEqual([]);
    await expect.poll(cspViolations).toEqual([]);
  });
});
