import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import i18next from "i18next";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { configToCfgText } from "../cfg/codec";
import { initI18n } from "../i18n";
import { ConfigReader } from "./ConfigReader";
import { buildImage } from "./fixtures";

beforeAll(async () => {
  await initI18n();
  await i18next.changeLanguage("en");
});

// Waits catch a hang only: a loaded machine may take seconds to draw a table.
const settled = { timeout: 20_000 };

/** Root nodes one after another as siblings: one row each. */
function siblings(count: number) {
  const words = Array.from({ length: count }, (_, i) => [0x0101, 6, i < count - 1 ? 6 : 0]).flat();
  return configToCfgText(buildImage({ logic: 2 * 400 }, [], { 400: words }));
}

async function parseFile(text: string) {
  const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
  fireEvent.change(input, { target: { files: [new File([text], "logic.cfg")] } });
  await waitFor(() => expect(screen.getByRole<HTMLInputElement>("radio").checked).toBe(false), settled);
  fireEvent.click(screen.getByRole("button", { name: "Parse config" }));
}

const logicRowCount = () => document.querySelectorAll('[data-role="logic-table"] tbody tr').length;

describe("the Config Reader page", { timeout: 60_000 }, () => {
  it("draws the first rows of a long table and the rest on request, afresh for each parse", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const drawnRows = 8;
    render(<ConfigReader connectCentral={() => Promise.reject(new Error("no central unit")) as never} drawnRows={drawnRows} />);
    await parseFile(siblings(drawnRows + 10));
    await waitFor(() => expect(logicRowCount()).toBe(drawnRows), settled);
    const footer = document.querySelector('[data-role="logic-table"] tfoot')!;
    expect(footer.textContent).toBe("10 more lines Show All");
    fireEvent.click(screen.getByRole("button", { name: "Show All" }));
    await waitFor(() => expect(logicRowCount()).toBe(drawnRows + 10), settled);
    expect(document.querySelector('[data-role="logic-table"] tfoot')).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Parse config" }));
    await waitFor(() => expect(logicRowCount()).toBe(drawnRows), settled);
  });

  it("shows why a file or an image is refused and keeps the last result", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    render(<ConfigReader connectCentral={() => Promise.reject(new Error("no central unit")) as never} />);
    await parseFile(siblings(2));
    await waitFor(() => expect(logicRowCount()).toBe(2), settled);

    await parseFile(configToCfgText(buildImage({ logic: 2 * 400 }, [], { 400: [0x0101, 16, 4, 0, 0, 0, 0, 0] })));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Error: Overlapping logic nodes at 402"), settled);
    expect(logicRowCount()).toBe(2);

    const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
    const large = { name: "large.cfg", size: 4 * 1024 * 1024 + 1, text: vi.fn() };
    fireEvent.change(input, { target: { files: [large] } });
    await waitFor(
      () => expect(screen.getByRole("alert").textContent).toBe("Error: File is too large: large.cfg is 4194305 bytes; the limit is 4 MiB"),
      settled,
    );
    expect(screen.getByRole<HTMLInputElement>("radio").checked).toBe(true);
    expect(large.text).not.toHaveBeenCalled();
  });

  it("shows that it is at work while a central unit's image is read, and no longer once it is decoded or refused", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const answers: ((value: number | undefined) => void)[] = [];
    const connectCentral = () => ({
      readParameter: () =>
        new Promise<{ type: "ok"; value: number } | { type: "error"; error: string }>((resolve) =>
          answers.push((value) => resolve(value === undefined ? { type: "error", error: "no answer" } : { type: "ok", value })),
        ),
      disconnect: () => {},
    });
    render(<ConfigReader connectCentral={connectCentral} />);
    expect(screen.queryByRole("status")).toBeNull();
    fireEvent.change(screen.getByLabelText("Central unit IP:"), { target: { value: "127.0.0.1:1024" } });
    fireEvent.click(screen.getByRole("button", { name: "Parse config" }));
    await waitFor(() => expect(answers.length).toBe(1), settled);
    expect(screen.getByRole("status").textContent).toBe("Loading");
    // The unit does not answer the first word: the read fails and the page is at rest again.
    answers[0]!(undefined);
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull(), settled);
    expect(screen.getByRole("alert")).toBeTruthy();
  });
});
