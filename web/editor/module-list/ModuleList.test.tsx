import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { moduleModels, type IoModelKey } from "../../catalogue";
import { initI18n } from "../../i18n";
import { currentProject, type IoModule, type UnknownIoModule } from "../../project";
import { renderInEditor, testStore, windowSizedElements } from "../testSupport";
import { ModuleList } from "./ModuleList";

beforeAll(() => initI18n());

describe("ModuleList tooltips", () => {
  it("names the fire cell without damper modules at the connection's picker, opening its connections, and explains the watchdog at its '?'", async () => {
    const store = testStore();
    act(() => {
      store.newEmptyProject();
      store.changeProject({ type: "changeProjectName", name: "Lobby" });
      store.changeProject({ type: "addModules", deviceType: "DMA-1_004", amount: 1 });
      store.changeProject({ type: "addModules", deviceType: "IOB", amount: 1 });
      const io = currentProject(store.getState())!.modules.find((m) => m.type === "IO")!;
      const input = io.type === "IO" ? io.connections.find((c) => c.type === "input")! : undefined;
      store.changeProject({ type: "changeConnectionAction", moduleId: io.id, connectionId: input!.id, action: "Fire Alarm Input" });
      store.changeProject({ type: "changeConnectionFireCells", moduleId: io.id, connectionId: input!.id, fireCells: [1, 7] });
    });
    windowSizedElements();
    renderInEditor(store, <ModuleList />);
    // Closed by the user, the connections holding the problem open when it shows (once the row
    // is drawn with its inputs).
    const connections = await waitFor(() => {
      const details = screen.getByText("Input (1/14) Output (0/7)").closest("details");
      expect(details).not.toBeNull();
      return details!;
    });
    connections.open = false;
    act(() => store.setValidationMode(true));
    expect(await screen.findByText("There are no damper modules in firecell 7")).toBeTruthy();
    expect(connections.open).toBe(true);

    fireEvent.mouseEnter(document.getElementById("watchdog-help")!.parentElement!);
    expect(await screen.findByText(/go to their safe state/)).toBeTruthy();
  }, 30_000);
});

describe("the model choice of an I/O module whose model is still open", () => {
  it.each([
    [false, ["IOB"]],
    [true, ["DMB-2", "IOB", "DMB-1"]],
  ] as const)(
    "offers, with allowUnreleased %s in the window's configuration, %j",
    async (allowUnreleased, offered) => {
      const store = testStore();
      let id = "";
      act(() => {
        store.newEmptyProject();
        store.changeProject({ type: "addModules", deviceType: "IOB", amount: 1 });
        const project = currentProject(store.getState())!;
        const io = project.modules[0] as IoModule;
        id = io.id;
        const open: UnknownIoModule = { ...io, type: "unknownIo", deviceType: ["DMB-2", "IOB", "DMB-1"] as IoModelKey[] };
        store.newProject({ ...project, modules: [open] });
      });
      windowSizedElements();
      renderInEditor(store, <ModuleList />, { allowUnreleased });
      const choice = await waitFor(() => {
        const button = document.getElementById(`${id}-product`);
        expect(button).not.toBeNull();
        return button!;
      });
      fireEvent.mouseDown(choice, { button: 0 });
      const options = await screen.findAllByRole("option");
      expect(options.map((o) => o.textContent)).toEqual(offered.map((key) => moduleModels[key].dispName));
    },
    30_000,
  );
});
