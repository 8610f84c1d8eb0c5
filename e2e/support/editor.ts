import type { Page } from "playwright-core";

// Reading the project editor's module grid as a test sees it.

export interface ShownModule {
  id: string;
  /** "GG:SS" as the address input shows it. */
  address: string;
  product: string;
}

/** The module rows in grid order: record id, address and the product choice's text. */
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
