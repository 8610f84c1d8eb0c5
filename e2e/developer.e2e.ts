import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { moduleModels } from "../src/catalogue/models";
import { openApp, requestsSent, type OpenPage } from "./support/app";
import { rigConfig, startBusRig, type BusRig } from "./support/bus-rig";

// The developer pages against the real local server: the Manager and the Agent View over the
// agent's walk of the simulated bus, and the API Viewer over the server's own document.

let rig: BusRig;
let app: OpenPage;
const cspViolations = () => app.page.evaluate(() => (window as unknown as { cspViolations: string[] }).cspViolations);

beforeAll(async () => {
  rig = await startBusRig({
    modules: [
      { addr: "61:01", model: "IOB", version: "2.0.1" },
      { addr: "00:10", model: "IOC", version: "1.4" },
      { addr: "00:02", model: "IOA", version: "1.2.0", serial_number: 4711 },
    ],
    central: { addr: "00:60", type_text: "CTR V2.12.0" },
  });
  app = await openApp({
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
afterAll(async () => {
  await app?.close();
  await rig?.close();
});

async function connectToGateway(page: Page, fill: boolean) {
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("heading", { name: "Connect to VADU" }).waitFor();
  // A bus-level connection has no unit fields.
  await expect(page.locator("#connect-unit-type, #connect-vadu-address").count()).resolves.toBe(0);
  if (fill) await dialog.getByLabel("IP-address").fill(rig.gateway);
  else await expect(dialog.getByLabel("IP-address").inputValue()).resolves.toBe(rig.gateway);
  await dialog.getByRole("button", { name: "Connect", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

const secondsOfDay = (hms: string) => hms.split(":").reduce((s, part) => s * 60 + Number(part), 0);

describe("developer pages", () => {
  it("Manager lists the modules the agent found, without the silent ones, by address", async () => {
    const { page } = app;
    await connectToGateway(page, true);
    const manager = page.getByTestId("manager");
    const cells = manager.getByRole("cell");
    await expect
      .poll(() => cells.allInnerTexts(), { timeout: 20_000 })
      .toEqual(
        [
          ["00:02", moduleModels.IOA.dispName],
          ["00:10", moduleModels.IOC.dispName],
          // The central unit answers at its bus address like a module.
          ["00:60", moduleModels.CTR.dispName],
          ["61:01", moduleModels.IOB.dispName],
        ].flat(),
      );
    await expect(manager.getByRole("columnheader").allInnerTexts()).resolves.toEqual(["Address", "Product"]);

    // Dragging the handle far to the left stops at 50 px; a double click gives the automatic width back.
    const heading = manager.getByRole("columnheader", { name: "Address" });
    const auto = (await heading.boundingBox())!.width;
    const handle = (await heading.getByTestId("resize-handle").boundingBox())!;
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x - 300, handle.y + handle.height / 2, { steps: 4 });
    await expect.poll(async () => (await heading.boundingBox())!.width).toBe(50);
    await expect(page.evaluate(() => document.body.style.cursor)).resolves.toBe("e-resize");
    await page.mouse.move(handle.x + handle.width / 2 + 40, handle.y + handle.height / 2, { steps: 2 });
    await expect.poll(async () => Math.round((await heading.boundingBox())!.width)).toBe(Math.round(auto + 40));
    await expect(page.evaluate(() => document.body.style.cursor)).resolves.toBe("ew-resize");
    await page.mouse.up();
    await expect(page.evaluate(() => document.body.style.cursor)).resolves.toBe("");
    await heading.dblclick();
    await expect.poll(async () => (await heading.boundingBox())!.width).toBe(auto);
  });

  it("Agent View shows every cell, the silent modules left out until asked, times in UTC", async () => {
    const { page } = app;
    // The DELETE goes once the requests in flight have ended (each within its 5 s).
    const deletes = () => requestsSent(page, "DELETE", `/net/${encodeURIComponent(rig.gateway)}`);
    const before = await deletes();
    await page.getByRole("navigation").getByRole("link", { name: "Agent View" }).click();
    // Leaving the Manager disconnected its connection; the form shows the stored values.
    await connectToGateway(page, false);
    await expect.poll(deletes, { timeout: 10_000 }).toBe(before + 1);

    const view = page.getByTestId("agent-view");
    await view.getByText("Agent active").waitFor();
    await expect(view.getByRole("checkbox", { name: "Agent active" }).isChecked()).resolves.toBe(true);
    await expect(view.getByRole("checkbox", { name: "Agent active" }).isDisabled()).resolves.toBe(true);
    await expect(view.locator("thead th").allInnerTexts()).resolves.toEqual([
      "Address",
      "Device Type",
      "FW Ver",
      "Variant",
      "Option",
      "Serial Nr",
    ]);

    const shown = view.locator("tbody tr:visible");
    const firstCells = () => shown.locator("td:first-child").allInnerTexts();
    await expect.poll(firstCells, { timeout: 20_000 }).toEqual(["00:02", "00:10", "00:60", "61:01"]);
    const row02 = await shown.first().locator("td").allInnerTexts();
    expect(row02[1]).toBe("IOA");
    expect(row02[2]).toBe("1.2.0");
    expect(row02[5]).toBe("4711");
    // The hidden silent addresses take no room: the table holds the shown rows only, each right
    // below the one before.
    const boxes = await view
      .locator("tbody tr")
      .evaluateAll((rows) => rows.map((r) => ({ top: r.getBoundingClientRect().top, bottom: r.getBoundingClientRect().bottom })));
    expect(boxes).toHaveLength(4);
    for (let i = 1; i < boxes.length; i++) expect(boxes[i]!.top).toBeCloseTo(boxes[i - 1]!.bottom, 0);

    await view.getByText("Show silent").click();
    await expect.poll(async () => (await firstCells()).slice(0, 3)).toEqual(["00:01", "00:02", "00:03"]);
    const silent = await shown.first().locator("td").allInnerTexts();
    expect(silent[1]).toBe("Silent error");
    const all = await firstCells();
    expect(all).toEqual([...all].sort());
    expect(all.length).toBeGreaterThan(63);

    await view.getByText("Show times").click();
    const times = (await shown.first().locator("td span.font-light").allInnerTexts()).filter(Boolean);
    expect(times.length).toBeGreaterThan(0);
    const now = secondsOfDay(new Date().toISOString().slice(11, 19));
    for (const time of times) {
      expect(time).toMatch(/^\d\d:\d\d:\d\d$/);
      const drift = Math.abs(now - secondsOfDay(time));
      expect(Math.min(drift, 86_400 - drift)).toBeLessThan(120);
    }
  });

  it("API Viewer shows loading, then the server's document naming this server, under the page's CSP, fetching nothing else", async () => {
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
    await viewer.getByRole("status").getByText("Loading the API document").waitFor();
    releaseDocument();
    await viewer.locator(".swagger-ui .info .title").getByText("VADU Studio API").waitFor({ timeout: 20_000 });
    await viewer.locator(".opblock-summary-path", { hasText: "/serial" }).first().waitFor();
    await expect(viewer.getByRole("status").count()).resolves.toBe(0);
    await expect(page.evaluate(() => (window as unknown as { emptyViewer: string[] }).emptyViewer)).resolves.toEqual([]);
    await expect(viewer.locator(".servers select option").allInnerTexts()).resolves.toEqual([`http://${rig.serverAddress}`]);
    await page.unroute(documentUrl);
    await expect(viewer.evaluate((e) => getComputedStyle(e).backgroundColor)).resolves.toBe("rgb(255, 255, 255)");
    const server = `http://${rig.serverAddress}/`;
    const pages = new URL(page.url()).origin + "/";
    const urls = requests.map((r) => r.split(" ")[1]!);
    expect(urls.filter((url) => !url.startsWith(pages) && !url.startsWith(server))).toEqual([]);
    // Besides the document, only the disconnect of the Agent View's connection, which was left.
    // A read the Agent View had started just before it was left may come too: the disconnect
    // waits for it.
    const connection = `${server}net/${encodeURIComponent(rig.gateway)}`;
    const ownReads = requests.filter((r) => r.includes(server) && !r.includes(`${connection}/`));
    expect(ownReads.sort()).toEqual([`DELETE ${connection}`, `GET ${server}api`]);
    await expect(cspViolations()).resolves.toEqual([]);
  });
});
