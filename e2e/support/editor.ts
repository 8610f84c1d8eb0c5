import type { Page } from "playwright-core";

// Reading the project editor's module grid as a test sees it.

export interface ShownModule {
  id: string;
  /** "GG:SS" as the address input shows it. */
  address: string;
  product: string;
}

/**
 * The module rows the grid draws with their inputs, in grid order: record id, address and the
 * product choice's text. The grid draws only the rows in view (and a few beyond); rows that came
 * into view while it scrolled get their inputs a moment later.
 */
export const shownModules = (page: Page): Promise<ShownModule[]> =>
  page.getByTestId("module-row").evaluateAll((rows) =>
    rows.map((row) => {
      const id = row.id.replace(/-row$/, "");
      const value = (suffix: string) => (document.getElementById(id + suffix) as HTMLInputElement | null)?.value ?? "";
      return {
        id,
        address: `${value("-address")}:${value("-address-station")}`,
        product: document.getElementById(id + "-product")?.textContent ?? "",
      };
    }),
  );

/** An element by its id (record ids may begin with a digit, which a "#" selector refuses). */
export const byId = (page: Page, id: string) => page.locator(`[id="${id}"]`);

/** The window title the chrome shows (set by an effect after the view, so poll it). */
export const windowTitle = (page: Page) => page.getByTestId("window-title").innerText();

/** How many module rows the grid lists, drawn or not. */
export const listedModules = async (page: Page): Promise<number> =>
  Number(await page.getByTestId("module-grid").getAttribute("data-module-rows"));

/** Scrolls the module list to its top or its end, at once. */
export const scrollList = (page: Page, to: "top" | "end") =>
  page
    .getByTestId("module-grid")
    .evaluate((grid, end) => grid.parentElement!.scrollTo({ top: end ? grid.parentElement!.scrollHeight : 0 }), to === "end");

/** The drawn module at an address ("GG:SS"), once the grid has drawn it with its inputs. */
export async function moduleAt(page: Page, address: string): Promise<ShownModule | undefined> {
  return (await shownModules(page)).find((m) => m.address === address);
}
