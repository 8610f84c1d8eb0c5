import { readFileSync } from "node:fs";
import { appUrl } from "./support/app";
import { expect, test } from "./support/fixtures";

test.describe("the page", () => {
  test("loads under its content-security policy, which refuses eval", async ({ openApp }) => {
    const { page } = await openApp();
    await expect(page).toHaveTitle("VADU Studio");
    await expect(page.locator('meta[http-equiv="Content-Security-Policy"]')).toHaveAttribute(
      "content",
      "script-src 'self' 'unsafe-inline'",
    );
    await expect(page.locator("body")).toHaveCSS("background-color", "rgb(47, 48, 47)");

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
    await expect(page).toHaveTitle("EvalError");
  });
});
