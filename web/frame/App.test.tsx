import { act, render, screen } from "@testing-library/react";
import i18next from "i18next";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { ModelKey } from "../catalogue";
import { initI18n } from "../i18n";
import { installFakeBridge } from "../test/fakeBridge";
import { App } from "./App";

// One released and two unreleased models, in an order of their own.
const list: ModelKey[] = ["DMB-2", "IOB", "DMB-1"];

// Beside the mode's view, the model choices of that list as the window's configuration allows them.
vi.mock("./ModeView", async (importOriginal) => {
  const { ModeView } = await importOriginal<typeof import("./ModeView")>();
  const { useWindowConfig } = await import("../chrome/WindowConfigContext");
  const { ioModelOptions } = await import("../catalogue");
  const OfferedModels = () => (
    <output data-testid="offered-models">
      {ioModelOptions(useWindowConfig().allowUnreleased, list)
        .map((o) => o.value)
        .join(" ")}
    </output>
  );
  return {
    ModeView: (props: Parameters<typeof ModeView>[0]) => (
      <>
        <ModeView {...props} />
        <OfferedModels />
      </>
    ),
  };
});

beforeAll(async () => {
  await initI18n();
  await i18next.changeLanguage("en");
});

describe("the start-up configuration", { timeout: 60_000 }, () => {
  let fake: ReturnType<typeof installFakeBridge> | undefined;
  afterEach(() => fake?.uninstall());

  it.each([
    [true, "asked for", ["DMB-2", "IOB", "DMB-1"]],
    [false, "asked for", ["IOB"]],
    [true, "there already", ["DMB-2", "IOB", "DMB-1"]],
    [false, "there already", ["IOB"]],
  ])("with allowUnreleased %s, %s, makes the model choices offer %j", async (allowUnreleased, how, offered) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const config = { mode: "dev", serverAddress: "127.0.0.1:9", authToken: "t", allowUnreleased } as const;
    fake = installFakeBridge({ "vadurpc:get_startup_config": () => config });
    render(how === "asked for" ? <App /> : <App arrived={config} />);
    // The developer window's code loads when first drawn: a loaded machine may take seconds.
    await screen.findByRole("heading", { name: /Warning!/ }, { timeout: 30_000 });
    expect(screen.getByTestId("offered-models").textContent).toBe(offered.join(" "));
  });
});

describe("a window whose start-up configuration came before its first render", () => {
  let fake: ReturnType<typeof installFakeBridge> | undefined;
  afterEach(() => fake?.uninstall());

  it("draws its content with that render and asks for no configuration", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake = installFakeBridge({});
    render(<App arrived={{ mode: "dev", serverAddress: "127.0.0.1:9", authToken: "t", allowUnreleased: false }} />);
    expect(screen.getByTestId("window-title").textContent).toBe("VADU Studio");
    expect(fake.calls.filter((c) => c.command === "vadurpc:get_startup_config")).toEqual([]);
  });
});

describe("a window waiting for its start-up configuration", () => {
  let fake: ReturnType<typeof installFakeBridge> | undefined;
  afterEach(() => fake?.uninstall());

  it("shows that it is at work from its first render, and nothing once the configuration cannot be had", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let refuse!: (reason: string) => void;
    fake = installFakeBridge({
      "vadurpc:get_startup_config": () => new Promise((_, reject) => (refuse = reject)),
    });
    const { container } = render(<App />);
    expect(screen.getByRole("status").textContent).toBe("Loading");
    expect(screen.getByRole("progressbar")).toBeTruthy();
    await act(async () => refuse("no window"));
    expect(container.innerHTML).toBe("");
  });
});

describe("a window whose start-up configuration comes after its first render", () => {
  let fake: ReturnType<typeof installFakeBridge> | undefined;
  afterEach(() => fake?.uninstall());

  it.each([
    ["is there", (load: { resolve: () => void }) => load.resolve()],
    ["has failed to load", (load: { reject: (e: Error) => void }) => load.reject(new Error("no chunk"))],
  ])("keeps its busy line until the code of the view %s, then draws the content", async (_, settle) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const config = { mode: "dev", serverAddress: "127.0.0.1:9", authToken: "t", allowUnreleased: false } as const;
    fake = installFakeBridge({ "vadurpc:get_startup_config": () => config });
    const load: { resolve: () => void; reject: (e: Error) => void } = { resolve: () => {}, reject: () => {} };
    const code = new Promise<void>((resolve, reject) => Object.assign(load, { resolve, reject }));
    const asked: unknown[] = [];
    render(<App viewLoaded={(c) => (asked.push(c), code)} />);
    await act(async () => {});
    expect(asked).toEqual([config]);
    expect(screen.getByRole("status").textContent).toBe("Loading");
    expect(screen.queryByTestId("window-title")).toBeNull();
    await act(async () => settle(load));
    expect(screen.getByTestId("window-title").textContent).toBe("VADU Studio");
  });
});
