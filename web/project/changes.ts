import {
  damperCount,
  defaultFunctionTest,
  highGroupsAllowed,
  isDamperModel,
  isIoModel,
  projectGroups,
  projectStations,
  type ModelKey,
  type Translate,
} from "../catalogue";
import {
  alarmDefaultName,
  connectionDefaultName,
  damperDefaultName,
  defaultConnections,
  newModule,
  newUuid,
  type DamperModule,
  type Do4Settings,
  type FireCell,
  type FunctionTestSettings,
  type InputAction,
  type InputConnection,
  type IoConnection,
  type IoModule,
  type ModuleAddress,
  type OutputAction,
  type OutputConnection,
  type Project,
  type ProjectLanguage,
  type ProjectModule,
  type ProjectSettings,
  type SelectableConnection,
  type UnknownIoModule,
} from "./model";

// The edits of a project: what the editor asks for (a request), what the store records for it (an
// effect carrying complete new data, with the event that tells the view what to show), and the
// rules that build new modules, addresses and fire cells.

export type ChangeRequest =
  | { type: "addModules"; deviceType: ModelKey; amount: number; address?: ModuleAddress }
  | { type: "removeModule"; moduleId: string }
  | { type: "changeAddress"; moduleId: string; address: ModuleAddress }
  | { type: "changeDeviceType"; moduleId: string; newDevice: ModelKey }
  | { type: "changeDamperEnabled"; moduleId: string; damperId: string; enabled: boolean }
  | { type: "changeDamperName"; moduleId: string; damperId: string; name: string }
  | { type: "changeAlarmPointEnabled"; moduleId: string; enabled: boolean }
  | { type: "changeAlarmPointName"; moduleId: string; name: string }
  | { type: "changeModuleFireCells"; moduleId: string; fireCells: number[] }
  | { type: "changeConnectionName"; moduleId: string; connectionId: string; name: string }
  | { type: "changeConnectionAction"; moduleId: string; connectionId: string; action: InputAction | OutputAction }
  | { type: "changeConnectionFireCells"; moduleId: string; connectionId: string; fireCells: number[] }
  | { type: "changeProjectName"; name: string }
  | { type: "changeWatchdogTimeout"; watchdogTimeout?: number }
  | { type: "changePin"; pin: string }
  | { type: "changeLanguage"; language: ProjectLanguage }
  | { type: "changeDo4"; do4: Do4Settings }
  | { type: "changeFunctionTestSettings"; fireCellIds: number[]; functionTestSettings: FunctionTestSettings };

/** What a change tells the view (which element to scroll to or focus). */
export type RecordEvent =
  | { type: "modulesAdded"; moduleIds: string[] }
  | { type: "moduleRemoved"; moduleId: string; removedModule: ProjectModule }
  | { type: "addressChanged"; moduleId: string }
  | { type: "deviceTypeChanged"; moduleId: string }
  | { type: "damperEnabledChanged"; damperId: string; moduleId: string; enabled: boolean }
  | { type: "damperNameChanged"; damperId: string; moduleId: string; enabled: boolean }
  | { type: "alarmPointEnabledChanged"; alarmPointId: string; moduleId: string; enabled: boolean }
  | { type: "alarmPointNameChanged"; alarmPointId: string; moduleId: string; enabled: boolean }
  | { type: "moduleFireCellsChanged"; moduleId: string }
  | { type: "ioNameChanged"; moduleId: string; connectionId: string }
  | { type: "ioActionChanged"; moduleId: string; connectionId: string; action: InputAction | OutputAction }
  | { type: "ioFireCellsChanged"; moduleId: string; connectionId: string }
  | { type: "projectNameChanged" }
  | { type: "watchdogTimeoutChanged" }
  | { type: "pinChanged" }
  | { type: "languageChanged" }
  | { type: "do4Changed" }
  | { type: "functionTestSettingsChanged" };

export type ChangeEvent = RecordEvent | { type: "undo"; event: RecordEvent };

export type ChangeEffect =
  | { type: "addModules"; modules: ProjectModule[]; fireCells?: FireCell[] }
  | { type: "removeModule"; moduleId: string }
  | { type: "updateModule"; moduleId: string; module: ProjectModule; fireCells?: FireCell[] }
  | { type: "updateSettings"; settings: ProjectSettings }
  | { type: "updateFireCells"; fireCells: FireCell[] };

export type ChangeRecord = ChangeEffect & { event: RecordEvent; change: ChangeRequest };

// --- module lookups (their messages are those of the store's selectors) ---

const moduleIndexes = new WeakMap<readonly ProjectModule[], Map<string, ProjectModule>>();

/** The module with the id among the modules, by an index made once per module list. */
export function moduleById(modules: readonly ProjectModule[], id: string): ProjectModule | undefined {
  let index = moduleIndexes.get(modules);
  if (!index) {
    index = new Map(modules.map((m) => [m.id, m]));
    moduleIndexes.set(modules, index);
  }
  return index.get(id);
}

export function findModule(modules: readonly ProjectModule[], id: string): ProjectModule {
  const module = moduleById(modules, id);
  if (!module) throw new Error("selectModule could not find module with id: " + id);
  return module;
}

export function findDamperModule(modules: readonly ProjectModule[], id: string): DamperModule {
  const module = findModule(modules, id);
  if (module.type !== "Damper") throw new Error("selectDamperModule encounterd non damper module, id: " + id);
  return module;
}

export function findIoModule(modules: readonly ProjectModule[], id: string): IoModule | UnknownIoModule {
  const module = findModule(modules, id);
  if (module.type === "Damper") throw new Error("selectIoModule encounterd non io module, id: " + id);
  return module;
}

// --- fire cells ---

/** The project's fire cells that some damper module belongs to, in list order. */
export function fireCellsInUse(project: Project): FireCell[] {
  const used = new Set(project.modules.flatMap((m) => (m.type === "Damper" ? m.associatedFirecells : [])));
  return project.fireCells.filter((c) => used.has(c.id));
}

export const newFunctionTest = (): FunctionTestSettings => ({
  ...defaultFunctionTest,
  selectedDays: [...defaultFunctionTest.selectedDays],
});

/** The list with a fire cell added for each missing number of 1 to n, in ascending order. */
export function ensureFireCells(cells: FireCell[], n: number): FireCell[] {
  const ids = new Set(cells.map((c) => c.id));
  const missing: FireCell[] = [];
  for (let id = 1; id <= n; id++) {
    if (!ids.has(id)) missing.push({ id, name: "Fire Cell " + id, functionTestSettings: newFunctionTest() });
  }
  return missing.length === 0 ? cells : [...cells, ...missing];
}

// --- new modules ---

/** The complete addresses that modules take, as group × 64 + station. */
type TakenAddresses = Set<number>;
const addressKey = (group: number, station: number) => group * 64 + station;

function takenAddresses(modules: readonly ProjectModule[]): TakenAddresses {
  const taken: TakenAddresses = new Set();
  for (const { address: a } of modules) if (a.group !== undefined && a.station !== undefined) taken.add(addressKey(a.group, a.station));
  return taken;
}

const descendingStations = [...projectStations].reverse();

function allocateFrom(key: ModelKey, taken: TakenAddresses): ModuleAddress {
  const stations = isDamperModel(key) ? projectStations : descendingStations;
  const low = stations.find((s) => !taken.has(addressKey(0, s)));
  if (low !== undefined) return { group: 0, station: low };
  if (!highGroupsAllowed(key)) return { group: 0 };
  for (const group of projectGroups.slice(1)) {
    const station = projectStations.find((s) => !taken.has(addressKey(group, s)));
    if (station !== undefined) return { group, station };
  }
  return {};
}

/** The address a new module of the model gets among the modules (see the tests for the order). */
export const allocateAddress = (key: ModelKey, modules: readonly ProjectModule[]): ModuleAddress =>
  allocateFrom(key, takenAddresses(modules));

export function buildNewModules(
  modules: readonly ProjectModule[],
  key: ModelKey,
  amount: number,
  address: ModuleAddress | undefined,
  t: Translate,
): ProjectModule[] {
  const lastDamper = modules.filter((m) => m.type === "Damper").at(-1);
  const fireCells = lastDamper ? lastDamper.associatedFirecells : [1];
  const taken = takenAddresses(modules);
  const built: ProjectModule[] = [];
  // The new modules' points are named with the same few texts: each is looked up once.
  const texts = new Map<string, string>();
  const remembered: Translate = (k, values) => {
    if (values) return t(k, values);
    let text = texts.get(k);
    if (text === undefined) texts.set(k, (text = t(k)));
    return text;
  };
  for (let i = 0; i < amount; i++) {
    const at = i === 0 && address ? address : allocateFrom(key, taken);
    if (at.group !== undefined && at.station !== undefined) taken.add(addressKey(at.group, at.station));
    built.push(newModule(key, at, fireCells, remembered));
  }
  return built;
}

// --- changing a module's model ---

const hasInput = (c: IoConnection): c is InputConnection | SelectableConnection => c.type === "input" || c.type === "selectable";
const hasOutput = (c: IoConnection): c is OutputConnection | SelectableConnection => c.type !== "input";

/** The new connection an old one hands its function, name and fire cells to, if any. */
function matchingConnection(old: IoConnection, fresh: IoConnection[]): IoConnection | undefined {
  if (old.type === "selectable" ? old.action === "Fire Alarm Output" || old.action === "" : hasOutput(old))
    return fresh.find((c) => hasOutput(c) && hasOutput(old) && c.outputParameter === old.outputParameter && c.outputBit === old.outputBit);
  if (old.type === "selectable" ? old.action === "Fire Alarm Input" : hasInput(old))
    return fresh.find((c) => hasInput(c) && hasInput(old) && c.inputParameter === old.inputParameter && c.inputBit === old.inputBit);
  return undefined;
}

export function buildChangeDevice(modules: readonly ProjectModule[], moduleId: string, newKey: ModelKey, t: Translate): ProjectModule {
  const module = modules.find((m) => m.id === moduleId);
  if (!module) throw new Error("buildChangeDevice failed to find module with id: " + moduleId);
  if (module.type !== "unknownIo" && module.deviceType === newKey) return module;
  if (module.type === "Damper") {
    if (!isDamperModel(newKey)) throw new Error(t("velmora_configurator.error.cant_switch_from_damper_to_io"));
    const count = damperCount(newKey) ?? 0;
    const dampers = Array.from(
      { length: count },
      (_, i) => module.dampers[i] ?? { id: newUuid(), name: damperDefaultName(module.address, i, t), enabled: true },
    );
    return { ...module, deviceType: newKey, dampers };
  }
  if (!isIoModel(newKey)) throw new Error(t("velmora_configurator.error.cant_switch_from_io_to_damper"));
  const connections = defaultConnections(newKey);
  for (const old of module.connections) {
    if (old.name === "" && old.action === "") continue;
    const target = matchingConnection(old, connections);
    if (!target) continue;
    const i = connections.indexOf(target);
    connections[i] = {
      ...target,
      action: old.action,
      name: old.name,
      associatedFirecellIds: [...old.associatedFirecellIds],
    } as IoConnection;
  }
  return { id: module.id, type: "IO", address: module.address, deviceType: newKey, connections };
}

// --- resolving a request ---

const replaceAt = <T>(list: readonly T[], index: number, item: T): T[] => list.map((x, i) => (i === index ? item : x));

function indexOrThrow<T extends { id: string }>(list: readonly T[], id: string, what: string): number {
  const i = list.findIndex((x) => x.id === id);
  if (i < 0) throw new Error(`could not find ${what} with id: ${id}`);
  return i;
}

const updateModule = (module: ProjectModule, fireCells?: FireCell[]): ChangeEffect =>
  fireCells ? { type: "updateModule", moduleId: module.id, module, fireCells } : { type: "updateModule", moduleId: module.id, module };

/** The effect and event of a request made on the project; throws when its target is missing or of the wrong kind. */
export function resolveChange(project: Project, change: ChangeRequest, t: Translate): ChangeRecord {
  const { modules, settings } = project;
  const record = (effect: ChangeEffect, event: RecordEvent): ChangeRecord => ({ ...effect, event, change });
  const settingsRecord = (patch: Partial<ProjectSettings>, type: RecordEvent["type"]) =>
    record({ type: "updateSettings", settings: { ...settings, ...patch } }, { type } as RecordEvent);

  const onDamper = (moduleId: string, damperId: string, enabled: boolean, name: (index: number, m: DamperModule) => string) => {
    const m = findDamperModule(modules, moduleId);
    const i = indexOrThrow(m.dampers, damperId, "damper");
    return updateModule({ ...m, dampers: replaceAt(m.dampers, i, { ...m.dampers[i]!, enabled, name: name(i, m) }) });
  };
  const onAlarm = (moduleId: string, enabled: boolean, name: (m: DamperModule) => string) => {
    const m = findDamperModule(modules, moduleId);
    return { m, effect: updateModule({ ...m, alarm: { ...m.alarm, enabled, name: name(m) } }) };
  };
  const onConnection = (
    moduleId: string,
    connectionId: string,
    patch: (c: IoConnection, m: IoModule | UnknownIoModule) => Partial<IoConnection>,
  ) => {
    const m = findIoModule(modules, moduleId);
    const i = indexOrThrow(m.connections, connectionId, "connection");
    const c = m.connections[i]!;
    return updateModule({ ...m, connections: replaceAt(m.connections, i, { ...c, ...patch(c, m) } as IoConnection) });
  };

  switch (change.type) {
    case "addModules": {
      const built = buildNewModules(modules, change.deviceType, change.amount, change.address, t);
      return record(
        { type: "addModules", modules: built, fireCells: ensureFireCells(project.fireCells, 1) },
        { type: "modulesAdded", moduleIds: built.map((m) => m.id) },
      );
    }
    case "removeModule": {
      const removedModule = findModule(modules, change.moduleId);
      return record(
        { type: "removeModule", moduleId: change.moduleId },
        { type: "moduleRemoved", moduleId: change.moduleId, removedModule },
      );
    }
    case "changeAddress": {
      const m = findModule(modules, change.moduleId);
      return record(updateModule({ ...m, address: change.address }), { type: "addressChanged", moduleId: m.id });
    }
    case "changeDeviceType":
      return record(updateModule(buildChangeDevice(modules, change.moduleId, change.newDevice, t)), {
        type: "deviceTypeChanged",
        moduleId: change.moduleId,
      });
    case "changeDamperEnabled": {
      const { moduleId, damperId, enabled } = change;
      const effect = onDamper(moduleId, damperId, enabled, (i, m) => (enabled ? damperDefaultName(m.address, i, t) : ""));
      return record(effect, { type: "damperEnabledChanged", damperId, moduleId, enabled });
    }
    case "changeDamperName": {
      const { moduleId, damperId, name } = change;
      const enabled = name !== "";
      return record(
        onDamper(moduleId, damperId, enabled, () => name),
        { type: "damperNameChanged", damperId, moduleId, enabled },
      );
    }
    case "changeAlarmPointEnabled": {
      const { moduleId, enabled } = change;
      const { m, effect } = onAlarm(moduleId, enabled, (m) => (enabled ? alarmDefaultName(m.address, t) : ""));
      return record(effect, { type: "alarmPointEnabledChanged", alarmPointId: m.alarm.id, moduleId, enabled });
    }
    case "changeAlarmPointName": {
      const { moduleId, name } = change;
      const enabled = name !== "";
      const { m, effect } = onAlarm(moduleId, enabled, () => name);
      return record(effect, { type: "alarmPointNameChanged", alarmPointId: m.alarm.id, moduleId, enabled });
    }
    case "changeModuleFireCells": {
      const m = findDamperModule(modules, change.moduleId);
      const fireCells = ensureFireCells(project.fireCells, Math.max(1, ...change.fireCells));
      return record(updateModule({ ...m, associatedFirecells: change.fireCells }, fireCells), {
        type: "moduleFireCellsChanged",
        moduleId: m.id,
      });
    }
    case "changeConnectionName": {
      const { moduleId, connectionId, name } = change;
      return record(
        onConnection(moduleId, connectionId, () => ({ name })),
        { type: "ioNameChanged", moduleId, connectionId },
      );
    }
    case "changeConnectionAction": {
      const { moduleId, connectionId, action } = change;
      const effect = onConnection(moduleId, connectionId, (c, m) => ({
        action,
        name: c.name === "" ? connectionDefaultName(m.address, t, action, c.type, c.position) : c.name,
      }));
      return record(effect, { type: "ioActionChanged", moduleId, connectionId, action });
    }
    case "changeConnectionFireCells": {
      const { moduleId, connectionId, fireCells } = change;
      const effect = onConnection(moduleId, connectionId, () => ({ associatedFirecellIds: fireCells }));
      return record(effect, { type: "ioFireCellsChanged", moduleId, connectionId });
    }
    case "changeProjectName":
      return settingsRecord({ projectName: change.name }, "projectNameChanged");
    case "changeWatchdogTimeout":
      return settingsRecord({ watchdogTimeout: change.watchdogTimeout }, "watchdogTimeoutChanged");
    case "changePin":
      return settingsRecord({ pin: change.pin }, "pinChanged");
    case "changeLanguage":
      return settingsRecord({ language: change.language }, "languageChanged");
    case "changeDo4":
      return settingsRecord({ do4: change.do4 }, "do4Changed");
    case "changeFunctionTestSettings": {
      const ids = new Set(change.fireCellIds);
      const fireCells = project.fireCells.map((c) => (ids.has(c.id) ? { ...c, functionTestSettings: change.functionTestSettings } : c));
      return record({ type: "updateFireCells", fireCells }, { type: "functionTestSettingsChanged" });
    }
  }
}

/** The project with one recorded effect applied. */
export function applyEffect(project: Project, effect: ChangeEffect): Project {
  switch (effect.type) {
    case "addModules":
      return { ...project, modules: [...project.modules, ...effect.modules], fireCells: effect.fireCells ?? project.fireCells };
    case "removeModule": {
      const rest = { ...project, modules: project.modules.filter((m) => m.id !== effect.moduleId) };
      return { ...rest, fireCells: fireCellsInUse(rest) };
    }
    case "updateModule":
      return {
        ...project,
        modules: project.modules.map((m) => (m.id === effect.moduleId ? effect.module : m)),
        fireCells: effect.fireCells ?? project.fireCells,
      };
    case "updateSettings":
      return { ...project, settings: effect.settings };
    case "updateFireCells":
      return { ...project, fireCells: effect.fireCells };
  }
}

const sameKind = (a: ChangeRequest, b: ChangeRequest, ...keys: string[]) =>
  a.type === b.type && keys.every((k) => (a as Record<string, unknown>)[k] === (b as Record<string, unknown>)[k]);

/** Whether a request replaces the previous one in the history instead of making a step of its own. */
export function coalesces(next: ChangeRequest, previous: ChangeRequest): boolean {
  switch (next.type) {
    case "changeAddress":
    case "changeAlarmPointName":
    case "changeModuleFireCells":
      return sameKind(next, previous, "moduleId");
    case "changeDamperName":
      return sameKind(next, previous, "moduleId", "damperId");
    case "changeConnectionName":
    case "changeConnectionFireCells":
      return sameKind(next, previous, "moduleId", "connectionId");
    case "changeProjectName":
    case "changeWatchdogTimeout":
    case "changePin":
      return next.type === previous.type;
    default:
      return false;
  }
}
