import { render } from "@testing-library/react";
import i18next from "i18next";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { WindowConfigContext } from "../chrome/WindowConfigContext";
import type { AgentState, ModuleRecord } from "../client";
import { PortalRoot } from "../kit";
import { createProjectStore, type ProjectStore } from "../project";
import { ProjectStoreProvider } from "./ProjectStoreProvider";

// A store of a test's own with the editor's views on it, and agent states for the tests of the
// bus scan.

/** A new store that names records in the language shown. */
export const testStore = (): ProjectStore => createProjectStore((key, values) => i18next.t(key, values));

/**
 * Gives every element the size of a window (the test document lays nothing out), so that the
 * module grid finds room to draw its rows in.
 */
export function windowSizedElements() {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(DOMRect.fromRect({ width: 1460, height: 800 }));
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1460);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(800);
}

/** Renders editor views on the store, as the window does (one that offers released models only, unless told otherwise). */
export function renderInEditor(store: ProjectStore, ui: ReactNode, { allowUnreleased = false } = {}) {
  const config = {
    mode: "velmora-configurator",
    scp: null,
    vaduCon: null,
    extract: false,
    serverAddress: "127.0.0.1:9",
    authToken: "t",
    allowUnreleased,
  } as const;
  return render(
    <WindowConfigContext.Provider value={config}>
      <ProjectStoreProvider store={store}>
        <PortalRoot>{ui}</PortalRoot>
      </ProjectStoreProvider>
    </WindowConfigContext.Provider>,
  );
}

const time = new Date(0);
const v = <T,>(value: T) => ({ value, time });

/** A module's record as the agent has it after reading its name. */
export const info = (deviceType: string, variant?: number, option?: number): ModuleRecord => ({
  deviceType: v(deviceType),
  fwVer: "none",
  variant: variant === undefined ? "none" : v(variant),
  option: option === undefined ? "none" : v(option),
  serialNr: "none",
});
const silent: ModuleRecord = { ...info("x"), deviceType: { error: { type: "/errors/silent", title: "Silent" } as never, time } };

/** A module's record after its type enquiry failed with the bus error (its problem type's last part), answered at `at` ms. */
export const failedAt = (problem: "network-error" | "invalid-reply", at = 0): ModuleRecord => ({
  ...info("x"),
  deviceType: { error: { type: `/errors/${problem}`, title: problem, detail: "" }, time: new Date(at) },
});

/** An agent state of n entries: the given modules ("group:station" keys), silent addresses for the rest, in walk order. */
export function walk(n: number, modules: Record<string, ModuleRecord>): AgentState {
  const entries: AgentState["modules"] = [];
  for (const group of [0, 61, 62, 63])
    for (let station = 1; station <= 63; station++) {
      if (entries.length === n) break;
      entries.push([{ group, station }, modules[`${group}:${station}`] ?? silent]);
    }
  return { active: true, modules: entries } as AgentState;
}
