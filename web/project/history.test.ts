import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { projectAddresses, type ModelKey } from "../catalogue";
import { createProjectStore, useProjectStore } from "./store";
import {
  allocateAddress,
  buildChangeDevice,
  buildNewModules,
  coalesces,
  ensureFireCells,
  fireCellsInUse,
  type ChangeRequest,
} from "./changes";
import { formatAddress } from "../client/address";
import {
  emptyProject,
  newModule,
  type DamperModule,
  type FireCell,
  type IoConnection,
  type IoModule,
  type Project,
  type ProjectModule,
} from "./model";
import {
  currentProject,
  hasUnsavedChanges,
  lastChangeEvent,
  selectDamperFireCellIds,
  selectDamperModule,
  selectIoModule,
  selectModule,
  selectModuleModel,
  selectProjectAddresses,
  shownValidationIssue,
  validationIssue,
  windowTitle,
} from "./history";
import { t } from "./testSupport";

/** A store with a blank project open. */
function openStore() {
  const store = createProjectStore(t);
  store.newEmptyProject();
  return store;
}

const project = (store: ReturnType<typeof openStore>) => currentProject(store.getState())!;
const onlyModule = <T extends ProjectModule>(store: ReturnType<typeof openStore>, i = 0) => project(store).modules[i] as T;
const addOne = (store: ReturnType<typeof openStore>, deviceType: ModelKey, station?: number) => {
  store.changeProject({ type: "addModules", deviceType, amount: 1, ...(station ? { address: { group: 0, station } } : {}) });
  return project(store).modules.at(-1)!;
};
/** Alternating requests of two kinds, so that none coalesces with the one before. */
const step = (i: number): ChangeRequest =>
  i % 2 === 0
    ? { type: "changePin", pin: String(i).padStart(4, "0") }
    : { type: "changeLanguage", language: i % 4 === 1 ? "English" : "Swedish" };

describe("the history", () => {
  it("keeps at most 50 records and folds older ones into the base", () => {
    const store = openStore();
    for (let i = 0; i < 60; i++) store.changeProject(step(i));
    expect(store.getState().projectChangeStack).toHaveLength(50);
    expect(store.getState().appliedChangeIndex).toBe(49);
    for (let i = 0; i < 55; i++) store.undo();
    // The base now holds the first ten changes: change 8 set the PIN, change 9 the language.
    expect(store.getState().appliedChangeIndex).toBeUndefined();
    expect(project(store).settings).toMatchObject({ pin: "0008", language: "English" });
    store.redo();
    expect(project(store).settings.pin).toBe("0010");
  });

  it("lets the saved position follow the folding", () => {
    const store = openStore();
    for (let i = 0; i < 3; i++) store.changeProject(step(i));
    store.onSaved("/p.scp");
    expect(store.getState().savedChangeIndex).toBe(2);
    for (let i = 3; i < 52; i++) store.changeProject(step(i));
    expect(store.getState().savedChangeIndex).toBe(0);
    store.changeProject(step(52));
    expect(store.getState().savedChangeIndex).toBe("baseProject");
    for (let i = 0; i < 50; i++) store.undo();
    expect(hasUnsavedChanges(store.getState())).toBe(false);
    for (let i = 0; i < 50; i++) store.redo();
    store.changeProject(step(53));
    expect(store.getState().savedChangeIndex).toBe("neverSaved");
  });

  it("makes one step of typing into one field", () => {
    const store = openStore();
    store.changeProject({ type: "changeProjectName", name: "Old" });
    store.changeProject({ type: "changeLanguage", language: "English" });
    for (const name of ["H", "Ho", "Hot", "Hote", "Hotel"]) store.changeProject({ type: "changeProjectName", name });
    expect(store.getState().projectChangeStack).toHaveLength(3);
    expect(project(store).settings.projectName).toBe("Hotel");
    store.undo();
    expect(project(store).settings).toMatchObject({ projectName: "Old", language: "English" });
  });

  it("tells which requests replace the one before", () => {
    const base = { moduleId: "m", damperId: "d", connectionId: "c" };
    const requests: Record<string, (target: string) => ChangeRequest> = {
      changeAddress: (id) => ({ type: "changeAddress", moduleId: id, address: {} }),
      changeDamperName: (id) => ({ type: "changeDamperName", moduleId: "m", damperId: id, name: "x" }),
      changeAlarmPointName: (id) => ({ type: "changeAlarmPointName", moduleId: id, name: "x" }),
      changeModuleFireCells: (id) => ({ type: "changeModuleFireCells", moduleId: id, fireCells: [1] }),
      changeConnectionName: (id) => ({ type: "changeConnectionName", moduleId: "m", connectionId: id, name: "x" }),
      changeConnectionFireCells: (id) => ({ type: "changeConnectionFireCells", moduleId: "m", connectionId: id, fireCells: [] }),
    };
    for (const [kind, make] of Object.entries(requests)) {
      expect(coalesces(make("a"), make("a")), kind).toBe(true);
      expect(coalesces(make("a"), make("b")), kind).toBe(false);
    }
    expect(coalesces(requests.changeDamperName!("d"), { type: "changeDamperName", ...base, moduleId: "other", name: "" })).toBe(false);
    expect(coalesces({ type: "changePin", pin: "1" }, { type: "changePin", pin: "2" })).toBe(true);
    expect(coalesces({ type: "changeWatchdogTimeout" }, { type: "changeWatchdogTimeout", watchdogTimeout: 3 })).toBe(true);
    expect(coalesces({ type: "changePin", pin: "1" }, { type: "changeProjectName", name: "2" })).toBe(false);
    const never: ChangeRequest[] = [
      { type: "changeDamperEnabled", ...base, enabled: true },
      { type: "changeAlarmPointEnabled", moduleId: "m", enabled: true },
      { type: "changeConnectionAction", ...base, action: "" },
      { type: "changeLanguage", language: "English" },
      { type: "changeDo4", do4: { fire: true, functionTest: false, nightMode: false, sumAlarm: false } },
      { type: "removeModule", moduleId: "m" },
      { type: "changeDeviceType", moduleId: "m", newDevice: "IOA" },
      { type: "addModules", deviceType: "IOA", amount: 1 },
      { type: "changeFunctionTestSettings", fireCellIds: [], functionTestSettings: { option: "modbus_input" } },
    ];
    for (const r of never) expect(coalesces(r, r), r.type).toBe(false);
  });

  it("marks a saved project dirty when its saved record is replaced or cut off", () => {
    const store = openStore();
    store.changeProject({ type: "changeProjectName", name: "Hote" });
    store.onSaved("/p.scp");
    expect(hasUnsavedChanges(store.getState())).toBe(false);
    store.changeProject({ type: "changeProjectName", name: "Hotel" });
    expect(store.getState().projectChangeStack).toHaveLength(1);
    expect(hasUnsavedChanges(store.getState())).toBe(true);
    store.undo();
    expect(hasUnsavedChanges(store.getState())).toBe(true);
    store.redo();
    expect(hasUnsavedChanges(store.getState())).toBe(true);
    store.onSaved("/p.scp");
    store.changeProject({ type: "changeLanguage", language: "English" });
    store.undo();
    expect(hasUnsavedChanges(store.getState())).toBe(false);
    store.undo();
    store.changeProject({ type: "changePin", pin: "9999" });
    store.undo();
    store.redo();
    expect(store.getState().savedChangeIndex).toBe("neverSaved");
    expect(hasUnsavedChanges(store.getState())).toBe(true);
  });

  it("counts a blank project as saved and a project opened without a path as not", () => {
    const store = createProjectStore(t);
    expect(store.getState().baseProject).toBeUndefined();
    store.newEmptyProject();
    expect(hasUnsavedChanges(store.getState())).toBe(false);
    store.newProject(emptyProject());
    expect(hasUnsavedChanges(store.getState())).toBe(true);
    store.newProject(emptyProject(), "/a.scp");
    expect([hasUnsavedChanges(store.getState()), store.getState().currentFilePath]).toEqual([false, "/a.scp"]);
    store.changeProject({ type: "changePin", pin: "1111" });
    store.onSaved("/b.scp");
    expect([hasUnsavedChanges(store.getState()), store.getState().currentFilePath]).toEqual([false, "/b.scp"]);
  });

  it.each([
    ["the window's file, whose path the window is not given", undefined],
    ["a file opened from its path", "/a.scp"],
  ])("counts a project kept as it is as saved until its first change: %s", (_, path) => {
    const store = createProjectStore(t);
    const kept = { ...emptyProject(), settings: { ...emptyProject().settings, projectName: "Spa" } };
    store.newProject(emptyProject());
    store.changeProject({ type: "changePin", pin: "1111" });
    store.openKeptProject(kept, path);
    const title = () => windowTitle(store.getState(), t);
    expect([hasUnsavedChanges(store.getState()), store.getState().currentFilePath, title()]).toEqual([
      false,
      path,
      "Velmora Configurator - Spa",
    ]);
    store.changeProject({ type: "changeProjectName", name: "Spa2" });
    expect(title()).toBe("Velmora Configurator - Spa2 ●");
    store.undo();
    expect(title()).toBe("Velmora Configurator - Spa");
    store.redo();
    store.onSaved("/b.scp");
    expect([hasUnsavedChanges(store.getState()), store.getState().currentFilePath, title()]).toEqual([
      false,
      "/b.scp",
      "Velmora Configurator - Spa2",
    ]);
  });

  it("gives each change, undo and redo one event object", () => {
    const store = openStore();
    expect(lastChangeEvent(store.getState())).toBeUndefined();
    store.changeProject({ type: "changeProjectName", name: "A" });
    const event = lastChangeEvent(store.getState());
    expect(event).toEqual({ type: "projectNameChanged" });
    expect(lastChangeEvent(store.getState())).toBe(event);
    store.undo();
    const undone = lastChangeEvent(store.getState());
    expect(undone).toEqual({ type: "undo", event });
    expect(lastChangeEvent(store.getState())).toBe(undone);
    const before = store.getState();
    store.undo();
    expect(store.getState()).toBe(before);
    store.redo();
    expect(lastChangeEvent(store.getState())).toBe(event);
    store.redo();
    store.undo();
    expect(lastChangeEvent(store.getState())).toBe(undone);
  });

  it("switches validation mode off once the project passes", () => {
    const store = openStore();
    store.setValidationMode(true);
    expect(shownValidationIssue(store.getState())?.message).toBe("velmora_configurator.export_scp.error.project_name_must_exist");
    store.changeProject({ type: "changeProjectName", name: "P" });
    expect(store.getState().validationModeActive).toBe(true);
    store.changeProject({ type: "addModules", deviceType: "DMA-1_004", amount: 1 });
    expect(store.getState().validationModeActive).toBe(false);
    expect(shownValidationIssue(store.getState())).toBeUndefined();
    store.undo();
    store.setValidationMode(true);
    store.redo();
    expect(store.getState().validationModeActive).toBe(false);
    store.undo();
    expect(validationIssue(store.getState())?.type).toBe("Modules");
    expect(shownValidationIssue(store.getState())).toBeUndefined();
  });

  it("keeps the state when a request fails", () => {
    const store = openStore();
    const damper = addOne(store, "DMA-1_004");
    const ioModule = addOne(store, "IOA");
    const before = store.getState();
    const cases: [ChangeRequest, string][] = [
      [{ type: "removeModule", moduleId: "nope" }, "selectModule could not find module with id: nope"],
      [
        { type: "changeAlarmPointName", moduleId: ioModule.id, name: "x" },
        "selectDamperModule encounterd non damper module, id: " + ioModule.id,
      ],
      [
        { type: "changeConnectionName", moduleId: damper.id, connectionId: "c", name: "x" },
        "selectIoModule encounterd non io module, id: " + damper.id,
      ],
      [{ type: "changeDeviceType", moduleId: damper.id, newDevice: "IOA" }, "A damper module cannot be changed into an I/O module"],
      [{ type: "changeDeviceType", moduleId: ioModule.id, newDevice: "DMA-0_004" }, "An I/O module cannot be changed into a damper module"],
      [{ type: "addModules", deviceType: "CTR", amount: 1 }, "Unhandled case: CTR"],
    ];
    for (const [request, message] of cases) {
      expect(() => store.changeProject(request), request.type).toThrow(message);
      expect(store.getState()).toBe(before);
    }
    expect(() => createProjectStore(t).changeProject({ type: "changePin", pin: "1" })).toThrow();
  });

  it("notifies subscribers once per change and serves views through the hook", () => {
    const store = openStore();
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    store.changeProject({ type: "changeProjectName", name: "A" });
    store.undo();
    store.undo();
    expect(listener).toHaveBeenCalledTimes(2);
    unsubscribe();

    const { result } = renderHook(() => useProjectStore(store, (s) => windowTitle(s, t)));
    expect(result.current).toBe("Velmora Configurator - Unnamed project");
    act(() => store.changeProject({ type: "changeProjectName", name: "Hotel" }));
    expect(result.current).toBe("Velmora Configurator - Hotel ●");
    act(() => store.onSaved("/h.scp"));
    expect(result.current).toBe("Velmora Configurator - Hotel");
    expect(windowTitle(createProjectStore(t).getState(), t)).toBe("Velmora Configurator");
  });
});

describe("what a change costs", () => {
  it("adds a full bus of modules in one update, with free addresses for all", () => {
    const store = openStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.changeProject({ type: "addModules", deviceType: "DMA-1_004", amount: projectAddresses.length });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.getState().projectChangeStack).toHaveLength(1);
    const shown = project(store).modules.map((m) => formatAddress(m.address));
    expect(shown).toEqual(projectAddresses.map(formatAddress));
  });

  it("replaces only the module that changed, and undo and redo give the same objects back", () => {
    const store = openStore();
    store.changeProject({ type: "addModules", deviceType: "DMA-0_004", amount: 3 });
    const before = project(store);
    const [a, b, c] = before.modules as [DamperModule, DamperModule, DamperModule];
    const addresses = selectProjectAddresses(store.getState());
    store.changeProject({ type: "changeDamperName", moduleId: b.id, damperId: b.dampers[0]!.id, name: "Hall" });
    const after = project(store);
    expect(after.modules[0]).toBe(a);
    expect(after.modules[2]).toBe(c);
    expect(after.modules[1]).not.toBe(b);
    expect((after.modules[1] as DamperModule).dampers[1]).toBe(b.dampers[1]);
    expect(after.settings).toBe(before.settings);
    expect(after.fireCells).toBe(before.fireCells);
    // Nothing moved: the address list holds the same records item by item.
    const now = selectProjectAddresses(store.getState());
    expect(now).not.toBe(addresses);
    now.forEach((address, i) => expect(address).toBe(addresses[i]));

    store.undo();
    expect(project(store)).toBe(before);
    store.redo();
    expect(project(store)).toBe(after);
    // A state's current project is worked out once: asking again gives the same object.
    expect(currentProject(store.getState())).toBe(after);
  });

  it("folds old records into the base without working out the projects again", () => {
    const store = openStore();
    store.changeProject({ type: "addModules", deviceType: "IOA", amount: 1 });
    const io = project(store).modules[0]!;
    for (let i = 0; i < 60; i++) store.changeProject(step(i));
    // The module added first is in the base now, as the same record.
    expect(store.getState().baseProject!.modules[0]).toBe(io);
    expect(project(store).modules[0]).toBe(io);
  });
});

describe("requests", () => {
  it("names dampers by default when switched on and clears them when switched off", () => {
    const store = openStore();
    const m = addOne(store, "DMA-1_004", 5) as DamperModule;
    const damperId = m.dampers[0]!.id;
    store.changeProject({ type: "changeDamperName", moduleId: m.id, damperId, name: "Lobby" });
    store.changeProject({ type: "changeDamperEnabled", moduleId: m.id, damperId, enabled: false });
    expect(onlyModule<DamperModule>(store).dampers[0]).toEqual({ id: damperId, name: "", enabled: false });
    store.changeProject({ type: "changeDamperEnabled", moduleId: m.id, damperId, enabled: true });
    expect(onlyModule<DamperModule>(store).dampers[0]).toEqual({ id: damperId, name: "00:05 Damper 1", enabled: true });
    expect(store.getState().projectChangeStack).toHaveLength(4);
    expect(lastChangeEvent(store.getState())).toEqual({ type: "damperEnabledChanged", damperId, moduleId: m.id, enabled: true });
    store.changeProject({ type: "changeDamperName", moduleId: m.id, damperId, name: "" });
    expect(onlyModule<DamperModule>(store).dampers[0]!.enabled).toBe(false);
    expect(lastChangeEvent(store.getState())).toEqual({ type: "damperNameChanged", damperId, moduleId: m.id, enabled: false });
    store.changeProject({ type: "changeDamperName", moduleId: m.id, damperId, name: "L" });
    expect(onlyModule<DamperModule>(store).dampers[0]).toEqual({ id: damperId, name: "L", enabled: true });
  });

  it("names the alarm point by default when switched on", () => {
    const store = openStore();
    const m = addOne(store, "DMA-0_004", 7) as DamperModule;
    const alarmPointId = m.alarm.id;
    store.changeProject({ type: "changeAlarmPointEnabled", moduleId: m.id, enabled: true });
    expect(onlyModule<DamperModule>(store).alarm).toEqual({ id: alarmPointId, name: "00:07 Alarm", enabled: true });
    expect(lastChangeEvent(store.getState())).toEqual({ type: "alarmPointEnabledChanged", alarmPointId, moduleId: m.id, enabled: true });
    store.changeProject({ type: "changeAlarmPointName", moduleId: m.id, name: "" });
    expect(onlyModule<DamperModule>(store).alarm).toEqual({ id: alarmPointId, name: "", enabled: false });
    expect(lastChangeEvent(store.getState())).toEqual({ type: "alarmPointNameChanged", alarmPointId, moduleId: m.id, enabled: false });
    store.changeProject({ type: "changeAlarmPointEnabled", moduleId: m.id, enabled: false });
    expect(onlyModule<DamperModule>(store).alarm.name).toBe("");
  });

  it("names a connection without a name when it gets a function", () => {
    const store = openStore();
    const m = addOne(store, "IOB", 10) as IoModule;
    const input3 = m.connections.find((c) => c.type === "input" && c.position === 3)!;
    const output1 = m.connections[0]!;
    const set = (connectionId: string, action: "" | "Fire Alarm Input" | "Fire Alarm Output") =>
      store.changeProject({ type: "changeConnectionAction", moduleId: m.id, connectionId, action });
    set(input3.id, "Fire Alarm Input");
    const named = () => onlyModule<IoModule>(store).connections.find((c) => c.id === input3.id)!;
    expect([named().name, named().action]).toEqual(["00:10 Input 3", "Fire Alarm Input"]);
    expect(lastChangeEvent(store.getState())).toEqual({
      type: "ioActionChanged",
      moduleId: m.id,
      connectionId: input3.id,
      action: "Fire Alarm Input",
    });
    store.changeProject({ type: "changeConnectionName", moduleId: m.id, connectionId: output1.id, name: "Fan" });
    set(output1.id, "Fire Alarm Output");
    set(input3.id, "");
    const conns = onlyModule<IoModule>(store).connections;
    expect(conns.map((c) => [c.name, c.action]).filter(([n]) => n)).toEqual([
      ["Fan", "Fire Alarm Output"],
      ["00:10 Input 3", ""],
    ]);
    store.changeProject({ type: "changeConnectionFireCells", moduleId: m.id, connectionId: input3.id, fireCells: [4, 8] });
    expect(named().associatedFirecellIds).toEqual([4, 8]);
    expect(project(store).fireCells.map((c) => c.id)).toEqual([1]);
    expect(lastChangeEvent(store.getState())).toEqual({ type: "ioFireCellsChanged", moduleId: m.id, connectionId: input3.id });
  });

  it("adds the fire cells that modules are given and drops those no damper module uses", () => {
    const store = openStore();
    const a = addOne(store, "DMA-1_004");
    const b = addOne(store, "DMA-1_004");
    const c = addOne(store, "DMA-1_004");
    expect(project(store).fireCells).toEqual([
      {
        id: 1,
        name: "Fire Cell 1",
        functionTestSettings: {
          option: "weekly_schedule",
          selectedDays: ["monday", "wednesday", "friday", "sunday"],
          selectedTime: "12:00",
        },
      },
    ]);
    store.changeProject({ type: "changeModuleFireCells", moduleId: a.id, fireCells: [3] });
    store.changeProject({ type: "changeModuleFireCells", moduleId: b.id, fireCells: [2] });
    expect(project(store).fireCells.map((f) => f.id)).toEqual([1, 2, 3]);
    store.changeProject({ type: "changeFunctionTestSettings", fireCellIds: [2, 3], functionTestSettings: { option: "modbus_input" } });
    expect(lastChangeEvent(store.getState())).toEqual({ type: "functionTestSettingsChanged" });
    expect(project(store).fireCells.map((f) => f.functionTestSettings.option)).toEqual(["weekly_schedule", "modbus_input", "modbus_input"]);
    const removedModule = selectModule(store.getState(), b.id);
    store.changeProject({ type: "removeModule", moduleId: b.id });
    expect(lastChangeEvent(store.getState())).toEqual({ type: "moduleRemoved", moduleId: b.id, removedModule });
    expect(project(store).fireCells.map((f) => f.id)).toEqual([1, 3]);
    store.changeProject({ type: "changeModuleFireCells", moduleId: c.id, fireCells: [5] });
    expect(project(store).fireCells.map((f) => [f.id, f.name])).toEqual([
      [1, "Fire Cell 1"],
      [3, "Fire Cell 3"],
      [2, "Fire Cell 2"],
      [4, "Fire Cell 4"],
      [5, "Fire Cell 5"],
    ]);
    expect(project(store).fireCells[2]!.functionTestSettings.option).toBe("weekly_schedule");
    expect(selectDamperFireCellIds(store.getState())).toEqual([3, 5]);
    expect(selectDamperFireCellIds(store.getState())).toBe(selectDamperFireCellIds(store.getState()));
    // A module with no fire cell still keeps fire cell 1.
    store.changeProject({ type: "changeModuleFireCells", moduleId: c.id, fireCells: [] });
    expect(project(store).fireCells.map((f) => f.id)).toEqual([1, 3, 2, 4, 5]);
  });

  it("changes settings, addresses and models and tells what changed", () => {
    const store = openStore();
    const m = addOne(store, "IOA");
    const cases: [ChangeRequest, object][] = [
      [{ type: "changeWatchdogTimeout", watchdogTimeout: 5 }, { type: "watchdogTimeoutChanged" }],
      [{ type: "changePin", pin: "123456" }, { type: "pinChanged" }],
      [{ type: "changeLanguage", language: "English" }, { type: "languageChanged" }],
      [{ type: "changeDo4", do4: { fire: true, functionTest: false, nightMode: true, sumAlarm: false } }, { type: "do4Changed" }],
      [
        { type: "changeAddress", moduleId: m.id, address: { group: 61 } },
        { type: "addressChanged", moduleId: m.id },
      ],
      [
        { type: "changeDeviceType", moduleId: m.id, newDevice: "IOC" },
        { type: "deviceTypeChanged", moduleId: m.id },
      ],
    ];
    for (const [request, event] of cases) {
      store.changeProject(request);
      expect(lastChangeEvent(store.getState())).toEqual(event);
    }
    expect(project(store).settings).toEqual({
      projectName: "",
      watchdogTimeout: 5,
      pin: "123456",
      language: "English",
      do4: { fire: true, functionTest: false, nightMode: true, sumAlarm: false },
    });
    expect(onlyModule<IoModule>(store)).toMatchObject({ id: m.id, address: { group: 61 }, deviceType: "IOC" });
    expect(onlyModule<IoModule>(store).connections).toHaveLength(64);
    store.changeProject({ type: "changeWatchdogTimeout" });
    expect(project(store).settings.watchdogTimeout).toBeUndefined();
  });

  it("adds modules with allocated addresses and the fire cells of the last damper module", () => {
    const store = openStore();
    store.changeProject({ type: "addModules", deviceType: "DMA-0_004", amount: 3, address: { group: 0, station: 10 } });
    const ids = project(store).modules.map((m) => m.id);
    expect(lastChangeEvent(store.getState())).toEqual({ type: "modulesAdded", moduleIds: ids });
    expect(project(store).modules.map((m) => formatAddress(m.address))).toEqual(["00:10", "00:01", "00:02"]);
    store.changeProject({ type: "changeModuleFireCells", moduleId: ids[2]!, fireCells: [2, 4] });
    store.changeProject({ type: "addModules", deviceType: "DMA-1_004", amount: 2 });
    store.changeProject({ type: "addModules", deviceType: "IOA", amount: 1 });
    store.changeProject({ type: "addModules", deviceType: "IOA", amount: 0 });
    const modules = project(store).modules;
    expect(modules.map((m) => [formatAddress(m.address), m.type === "Damper" ? m.associatedFirecells : "io"])).toEqual([
      ["00:10", [1]],
      ["00:01", [1]],
      ["00:02", [2, 4]],
      ["00:03", [2, 4]],
      ["00:04", [2, 4]],
      ["00:59", "io"],
    ]);
    expect(selectModuleModel(store.getState(), modules[5]!.id)).toBe("IOA");
    expect(selectProjectAddresses(store.getState())).toHaveLength(6);
    expect(selectProjectAddresses(store.getState())).toBe(selectProjectAddresses(store.getState()));
  });
});

describe("selectors", () => {
  it("finds modules of the wanted kind", () => {
    const store = openStore();
    const d = addOne(store, "DMA-1_004");
    const io = addOne(store, "IOD");
    const state = store.getState();
    expect(selectModule(state, io.id)).toBe(io);
    expect(selectDamperModule(state, d.id)).toBe(d);
    expect(selectIoModule(state, io.id)).toBe(io);
    expect(() => selectModule(state, "x")).toThrow("selectModule could not find module with id: x");
    expect(() => selectDamperModule(state, io.id)).toThrow("selectDamperModule encounterd non damper module, id: " + io.id);
    expect(() => selectIoModule(state, d.id)).toThrow("selectIoModule encounterd non io module, id: " + d.id);
    expect(currentProject(state)).toBe(currentProject(state));
  });
});

describe("new modules, addresses and fire cells", () => {
  const at = (key: Parameters<typeof newModule>[0], group: number, station?: number) =>
    newModule(key, station === undefined ? { group } : { group, station }, [1], t);

  it("allocates addresses by model", () => {
    const two = [at("DMA-1_004", 0, 1), at("DMA-1_004", 0, 2)];
    expect(allocateAddress("DMA-0_004", two)).toEqual({ group: 0, station: 3 });
    expect(allocateAddress("IOC", two)).toEqual({ group: 0, station: 59 });
    const groupZero = projectAddresses.filter((a) => a.group === 0).map((a) => at("DMA-1_004", a.group, a.station));
    expect(allocateAddress("IOB", groupZero)).toEqual({ group: 0 });
    expect(allocateAddress("IOA", groupZero)).toEqual({ group: 61, station: 1 });
    expect(allocateAddress("DMA-1_004", [...groupZero, at("IOA", 61, 1), at("IOA", 61, 3)])).toEqual({ group: 61, station: 2 });
    // A module with a group but no station takes no address.
    expect(allocateAddress("DMA-1_004", [at("IOB", 0)])).toEqual({ group: 0, station: 1 });
    const all = projectAddresses.map((a) => at("DMA-1_004", a.group, a.station));
    expect(allocateAddress("DMA-1_004", all)).toEqual({});
  });

  it("builds nothing for an amount of 0 or less", () => {
    expect(buildNewModules([], "IOA", 0, undefined, t)).toEqual([]);
    expect(buildNewModules([], "IOA", -2, undefined, t)).toEqual([]);
    expect(buildNewModules([], "DMA-1_004", 2, undefined, t).map((m) => (m as DamperModule).associatedFirecells)).toEqual([[1], [1]]);
  });

  it("adds missing fire cells and lists those in use", () => {
    const cells = ensureFireCells([], 2);
    expect(cells.map((c) => c.name)).toEqual(["Fire Cell 1", "Fire Cell 2"]);
    expect(ensureFireCells(cells, 2)).toBe(cells);
    expect(ensureFireCells(cells, 0)).toBe(cells);
    cells[0]!.functionTestSettings.selectedDays!.push("tuesday");
    expect(ensureFireCells([], 1)[0]!.functionTestSettings.selectedDays).toEqual(["monday", "wednesday", "friday", "sunday"]);
    const fire = (id: number): FireCell => ({ id, name: "c" + id, functionTestSettings: { option: "modbus_input" } });
    const io = at("IOA", 0, 9) as IoModule;
    io.connections[0]!.associatedFirecellIds = [4];
    const p: Project = { ...emptyProject(), fireCells: [fire(4), fire(2), fire(3), fire(1)], modules: [at("DMA-1_004", 0, 1), io] };
    (p.modules[0] as DamperModule).associatedFirecells = [3, 4];
    expect(fireCellsInUse(p).map((c) => c.id)).toEqual([4, 3]);
  });

  it("changes a damper module's model by cutting or filling its dampers", () => {
    const two = at("DMA-0_004", 0, 5) as DamperModule;
    two.dampers[0]!.name = "Kept";
    two.alarm = { ...two.alarm, name: "Al", enabled: true };
    const one = buildChangeDevice([two], two.id, "DMA-1_004", t) as DamperModule;
    expect(one).toEqual({ ...two, deviceType: "DMA-1_004", dampers: [two.dampers[0]] });
    one.dampers[0]!.enabled = false;
    const back = buildChangeDevice([one], one.id, "DMA-0_004", t) as DamperModule;
    expect(back.dampers).toEqual([one.dampers[0], { id: expect.any(String), name: "00:05 Damper 2", enabled: true }]);
    expect(back.dampers[1]!.id).not.toBe(two.dampers[1]!.id);
    expect(buildChangeDevice([back], back.id, "DMA-0_004", t)).toBe(back);
    expect(() => buildChangeDevice([back], "gone", "DMA-1_004", t)).toThrow("buildChangeDevice failed to find module with id: gone");
  });

  it("hands named connections and functions to the matching connections of the new I/O model", () => {
    const ioa = at("IOA", 0, 20) as IoModule;
    const names = ["in", "out", "", "open"];
    const actions = ["Fire Alarm Input", "Fire Alarm Output", "", "Damper Open Output"] as const;
    ioa.connections = ioa.connections.map(
      (c, i) => ({ ...c, name: names[i]!, action: actions[i]!, associatedFirecellIds: [i + 1] }) as IoConnection,
    );
    const iod = buildChangeDevice([ioa], ioa.id, "IOD", t) as IoModule;
    expect(iod).toMatchObject({ id: ioa.id, type: "IO", deviceType: "IOD", address: ioa.address });
    expect(iod.connections.map((c) => [c.type, c.position, c.name, c.action, c.associatedFirecellIds])).toEqual([
      ["relay", 1, "", "", []],
      ["relay", 2, "", "", []],
      ["relay", 3, "", "", []],
      ["relay", 4, "", "", []],
      ["selectable", 1, "in", "Fire Alarm Input", [1]],
      ["selectable", 2, "out", "Fire Alarm Output", [2]],
      ["selectable", 3, "", "", []],
      // Any other function of a terminal that serves either way has no counterpart.
      ["selectable", 4, "", "", []],
    ]);
    // IOB: outputs on parameter 8 and inputs on parameter 9, bit by bit.
    const iob = buildChangeDevice([ioa], ioa.id, "IOB", t) as IoModule;
    expect(iob.connections.filter((c) => c.name).map((c) => [c.type, c.position, c.name])).toEqual([
      ["output", 2, "out"],
      ["input", 1, "in"],
    ]);
    // An open model becomes a model; when two old connections match one new one, the later wins.
    const unknown: ProjectModule = {
      id: "u",
      type: "unknownIo",
      address: { group: 0, station: 3 },
      deviceType: ["IOB", "IOC"],
      connections: [
        { ...iob.connections[7]!, name: "first", action: "Fire Alarm Input" } as IoConnection,
        { ...iob.connections[7]!, id: "later", name: "later", action: "Fire Alarm Input" } as IoConnection,
      ],
    };
    const ioc = buildChangeDevice([unknown], "u", "IOC", t) as IoModule;
    expect(ioc.type).toBe("IO");
    expect(ioc.connections.filter((c) => c.name).map((c) => [c.position, c.name, c.action])).toEqual([[33, "later", "Fire Alarm Input"]]);
  });
});
