import { act, fireEvent, render, screen } from "@testing-library/react";
import i18next from "i18next";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { AgentState, VaduBusConnection } from "../client";
import { initI18n } from "../i18n";
import { PortalRoot } from "../kit";
import { emptyProject, type Project } from "../project";
import { workedExample } from "../config-image/testSupport";
import { readFromCentral, type ReadState } from "./central";
import { ExtractionDialog, ScanDialog } from "./Dialogs";
import { info, walk } from "./testSupport";

beforeAll(() => initI18n());

function show(state: ReadState) {
  const onContinue = vi.fn<(p: Project) => void>();
  const onClose = vi.fn();
  render(
    <PortalRoot>
      <ExtractionDialog state={state} onClose={onClose} onContinue={onContinue} />
    </PortalRoot>,
  );
  return {
    onContinue,
    onClose,
    heading: () => screen.getByRole("heading").textContent,
    continueButton: () => screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement,
  };
}

describe("ExtractionDialog", () => {
  it.each([
    ["simple", emptyProject(), "Read project: No configuration"],
    ["simple", workedExample(), "Read project: Simple configuration"],
    ["velmoraEdit", workedExample(), "Read project: Demo"],
    [undefined, emptyProject(), "Read project: Unnamed project"],
  ] as const)("heads a %s configuration as read", (configType, project, heading) => {
    const { heading: shown, continueButton, onContinue } = show({ type: "success", project, notes: [], configType });
    expect(shown()).toBe(heading);
    fireEvent.click(continueButton());
    expect(onContinue).toHaveBeenCalledWith(project);
  });

  it("keeps Continue disabled until the items that could not be read are accepted", () => {
    const project = workedExample();
    const { continueButton, onContinue, onClose } = show({
      type: "success",
      project,
      notes: [{ key: "n", message: "Exercise 3 dropped" }],
    });
    expect(screen.getByText("Some configuration items could not be read:")).toBeTruthy();
    expect(screen.getByText("Exercise 3 dropped").tagName).toBe("LI");
    expect(continueButton().disabled).toBe(true);
    fireEvent.click(screen.getByLabelText("Continue without these items"));
    expect(continueButton().disabled).toBe(false);
    fireEvent.click(continueButton());
    expect(onContinue).toHaveBeenCalledWith(project);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("a central unit that does not answer ends the read with the connection note", async () => {
    const bus = {
      getTypeEnquiry: async () => ({ type: "error", error: "networkError" }),
      getParameter: vi.fn(),
    } as unknown as VaduBusConnection;
    const t = (key: string, values?: Record<string, unknown>) => i18next.t(key, values ?? {});
    expect(await readFromCentral(bus, t)).toEqual({
      type: "failure",
      notes: [
        { key: "note-0", message: "Wasn't able to read from central unit: Network error. Check that you are connected and try again." },
      ],
    });
  });
});

describe("ScanDialog", () => {
  it("follows the agent's states: half the walk, then nothing found with only an unknown model, which ends the subscription", () => {
    let publish: ((state: AgentState) => void) | undefined;
    const unsubscribe = vi.fn();
    const bus = {
      subscribeAgent: (listener: (state: AgentState) => void) => {
        publish = listener;
        return unsubscribe;
      },
    } as unknown as VaduBusConnection;
    const { unmount } = render(
      <PortalRoot>
        <ScanDialog bus={bus} onImport={vi.fn()} onClose={vi.fn()} />
      </PortalRoot>,
    );
    expect(screen.getByRole("heading").textContent).toBe("Scan for modules");
    expect(publish).toBeUndefined();
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    const modules = { "0:1": info("DMA", 1, 108), "0:3": info("GTW", 0, 5) };
    act(() => publish!(walk(126, modules)));
    expect(screen.getByRole("heading").textContent).toBe("Scanning for modules...");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0.5");
    expect(screen.getByText("Scanning 61:63...")).toBeTruthy();

    act(() => publish!(walk(252, { "0:3": info("GTW", 0, 5), "0:60": info("CTR", 2, 12) })));
    expect(screen.getByRole("heading").textContent).toBe("Nothing found");
    expect(screen.getByTestId("unknown-modules").textContent).toBe("GTW-0_005: 1");
    expect(screen.queryByTestId("module-counts")).toBeNull();
    expect(screen.queryByRole("button", { name: "Create new project" })).toBeNull();
    // The step left scanning: the subscription ended.
    expect(unsubscribe).toHaveBeenCalledTimes(1);
    unmount();
  });

  it("ends in a failure with a retry when the agent's states stop before the walk is done", () => {
    const subscriptions: { publish: (state: AgentState) => void; end: () => void }[] = [];
    const bus = {
      subscribeAgent: (listener: (state: AgentState) => void, onEnd: (end: unknown) => void) => {
        subscriptions.push({ publish: listener, end: () => onEnd({ reason: "closed", code: 1006 }) });
        return () => {};
      },
    } as unknown as VaduBusConnection;
    render(
      <PortalRoot>
        <ScanDialog bus={bus} onImport={vi.fn()} onClose={vi.fn()} />
      </PortalRoot>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    act(() => subscriptions[0]!.publish(walk(126, { "0:1": info("DMA", 1, 108) })));
    act(() => subscriptions[0]!.end());
    expect(screen.getByRole("heading").textContent).toBe("Scan stopped");
    expect(screen.getByText(/^The connection to the bus was lost before the scan ended/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.getByRole("heading").textContent).toBe("Scanning for modules...");
    expect(subscriptions).toHaveLength(2);
    act(() => subscriptions[1]!.publish(walk(252, { "0:1": info("DMA", 1, 108) })));
    expect(screen.getByRole("heading").textContent).toBe("Scanning done");
  });
});
