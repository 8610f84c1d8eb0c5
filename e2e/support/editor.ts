import { expect, type Page } from "@playwright/test";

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

/** Waits for the window title the chrome shows (set by an effect after the view shows). */
export const expectTitle = (page: Page, title: string) =>
  expect(page.getByTestId("window-title")).toHaveText(title, { useInnerText: true });

/** The module grid; its "data-module-rows" is how many module rows it lists, drawn or not. */
export const moduleGrid = (page: Page) => page.getByTestId("module-grid");

/** Waits until the grid lists `count` module rows, drawn or not. */
export const expectListed = (page: Page, count: number, options?: { timeout?: number }) =>
  expect(moduleGrid(page)).toHaveAttribute("data-module-rows", String(count), options);

/** Scrolls the module list to its top or its end, at once. */
export const scrollList = (page: Page, to: "top" | "end") =>
  moduleGrid(page).evaluate((grid, end) => grid.parentElement!.scrollTo({ top: end ? grid.parentElement!.scrollHeight : 0 }), to === "end");

/** The drawn module at an address ("GG:SS"), once the grid has drawn it with its inputs. */
export async function moduleAt(page: Page, address: string): Promise<ShownModule | undefined> {
  return (await shownModules(page)).find((m) => m.address === address);
}
