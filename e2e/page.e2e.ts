import { readFileSync } from "node:fs";
import { afterAll, describe, expect, it } from "vitest";
import { appUrl, openApp, type OpenPage } from "./support/app";

describe("the page", () => {
  let app: OpenPage | undefined;
  afterAll(() => app?.close());

  it("loads under its content-security policy, which refuses eval", async () => {
    app = await openApp();
    const { page } = app;
    await expect(page.title()).resolves.toBe("VADU Studio");
    const csp = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content");
    expect(csp).toBe("script-src 'self' 'unsafe-inline'");
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe("rgb(47, 48, 47)");

    // Code that the driver evaluates is exempt from the policy, so the proof is a page of the same
    // origin with the built head and an inline script of its own.
    const head = readFileSync("build/web/index.html", "utf8").match(/<head>[\s\S]*<\/head>/)![0];
    const probe = appUrl() + "csp-probe.html";
    await page.route(probe, (route) =>
      route.fulfill({
        contentType: "text/html",
        body: `<html>${head}<body><script>try { new Function("return 1")(); document.title = "eval ran"; } catch (e) { document.title = e.name; }</script></body></html>`,
      }),
    );
    await page.goto(probe);
    await expect(page.title()).resolves.toBe("EvalError");
  });
});
