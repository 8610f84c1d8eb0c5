import type { ModelKey, Translate } from "../catalogue";
import {
  applyEffect,
  coalesces,
  findDamperModule,
  findIoModule,
  findModule,
  fireCellsInUse,
  moduleById,
  resolveChange,
  type ChangeEvent,
  type ChangeRecord,
  type ChangeRequest,
} from "./changes";
import {
  emptyProject,
  type DamperModule,
  type FireCell,
  type ModuleAddress,
  type Project,
  type ProjectModule,
  type ValidationIssue,
} from "./model";
import { validateProject } from "./validate";

// The project editor's state as a plain state machine: every operation takes a state and gives the
// next one, and selectors are pure functions of a state. The history is a base project and a stack
// of change records holding complete snapshots; undo and redo only move the applied position.

export type SavedIndex = "neverSaved" | "baseProject" | number;

export interface ProjectStoreState {
  /** The project the history starts from; absent while no project is open. */
  baseProject?: Project;
  projectChangeStack: ChangeRecord[];
  /** Position of the last applied record; absent when the current project is the base. */
  appliedChangeIndex?: number;
  savedChangeIndex: SavedIndex;
  currentFilePath?: string;
  validationModeActive: boolean;
  lastChangeDirection: "forwards" | "backwards";
}

export const initialProjectStoreState: ProjectStoreState = {
  projectChangeStack: [],
  savedChangeIndex: "baseProject",
  validationModeActive: false,
  lastChangeDirection: "forwards",
};

/** Records kept below a new one; older ones are folded into the base project. */
const keptRecords = 49;

// The project after each record, noted when the record is made. The records below a record never
// change (they are only folded into the base, which gives the same project), so neither does the
// project after it: undo, redo and folding look it up instead of applying the stack again, and
// give the same objects back, so that views see nothing changed where nothing did.
const projectAfter = new WeakMap<ChangeRecord, Project>();

function projectAt(base: Project, stack: readonly ChangeRecord[], applied: number | undefined): Project {
  if (applied === undefined) return base;
  let from = applied;
  let project: Project | undefined;
  for (; from >= 0 && !project; from--) project = projectAfter.get(stack[from]!);
  // A state put together by hand (its records not made here) is worked out from the base.
  let p = project ?? base;
  for (let i = project ? from + 2 : 0; i <= applied; i++) p = applyEffect(p, stack[i]!);
  return p;
}

// The current project of each stack (an array no other state shares unless it has the same
// history), for states whose records were not made here.
const projectCache = new WeakMap<readonly ChangeRecord[], { base: Project; applied: number | undefined; project: Project }>();

/** The current project; the same object while the base, the stack and the applied position stay. */
export function currentProject(state: ProjectStoreState): Project | undefined {
  const { baseProject: base, projectChangeStack: stack, appliedChangeIndex: applied } = state;
  if (!base) return undefined;
  if (applied === undefined) return base;
  const noted = projectAfter.get(stack[applied]!);
  if (noted) return noted;
  const c = projectCache.get(stack);
  if (c && c.base === base && c.applied === applied) return c.project;
  const project = projectAt(base, stack, applied);
  projectCache.set(stack, { base, applied, project });
  return project;
}

const requireProject = (state: ProjectStoreState): Project => {
  const project = currentProject(state);
  if (!project) throw new Error("No project is open");
  return project;
};

/** Validation mode goes off once the project it looks at passes. */
const settleValidation = (state: ProjectStoreState): ProjectStoreState =>
  state.validationModeActive && !issueOf(requireProject(state)) ? { ...state, validationModeActive: false } : state;

export function changeProject(state: ProjectStoreState, request: ChangeRequest, t: Translate): ProjectStoreState {
  const before = requireProject(state);
  const applied = state.appliedChangeIndex ?? -1;
  let saved = state.savedChangeIndex;
  let kept = state.projectChangeStack.slice(0, applied + 1);
  if (typeof saved === "number" && saved > applied) saved = "neverSaved";

  let base = state.baseProject!;
  const folded = kept.length - keptRecords;
  if (folded > 0) {
    base = projectAt(base, kept, folded - 1);
    kept = kept.slice(folded);
    if (typeof saved === "number") saved = saved - folded >= 0 ? saved - folded : saved - folded === -1 ? "baseProject" : "neverSaved";
    else if (saved === "baseProject") saved = "neverSaved";
  }

  const record = resolveChange(before, request, t);
  projectAfter.set(record, applyEffect(before, record));
  const last = kept.at(-1);
  if (last && coalesces(request, last.change)) {
    if (saved === kept.length - 1) saved = "neverSaved";
    kept = [...kept.slice(0, -1), record];
  } else {
    kept = [...kept, record];
  }
  return settleValidation({
    ...state,
    baseProject: base,
    projectChangeStack: kept,
    appliedChangeIndex: kept.length - 1,
    savedChangeIndex: saved,
    lastChangeDirection: "forwards",
  });
}

export function undo(state: ProjectStoreState): ProjectStoreState {
  if (state.appliedChangeIndex === undefined) return state;
  const appliedChangeIndex = state.appliedChangeIndex === 0 ? undefined : state.appliedChangeIndex - 1;
  return settleValidation({ ...state, appliedChangeIndex, lastChangeDirection: "backwards" });
}

export function redo(state: ProjectStoreState): ProjectStoreState {
  const next = (state.appliedChangeIndex ?? -1) + 1;
  if (next >= state.projectChangeStack.length) return state;
  return settleValidation({ ...state, appliedChangeIndex: next, lastChangeDirection: "forwards" });
}

const opened = (state: ProjectStoreState, project: Project, savedChangeIndex: SavedIndex, currentFilePath?: string): ProjectStoreState => ({
  baseProject: project,
  projectChangeStack: [],
  savedChangeIndex,
  currentFilePath,
  validationModeActive: false,
  lastChangeDirection: state.lastChangeDirection,
});

/** A new blank project; it counts as saved until its first change. */
export const newEmptyProject = (state: ProjectStoreState): ProjectStoreState => opened(state, emptyProject(), "baseProject");

/** Opens a project; one without a file path counts as never saved. */
export const newProject = (state: ProjectStoreState, project: Project, filePath?: string): ProjectStoreState =>
  opened(state, project, filePath === undefined ? "neverSaved" : "baseProject", filePath);

/**
 * Opens a project that is kept elsewhere just as it is: the file the window was opened with (whose
 * path the window is not given), a file opened from its path, or the central unit it was read
 * from. Closing it loses nothing, so it counts as saved until its first change, with or without a
 * path; without one, saving it asks where.
 */
export const openKeptProject = (state: ProjectStoreState, project: Project, filePath?: string): ProjectStoreState =>
  opened(state, project, "baseProject", filePath);

export const onSaved = (state: ProjectStoreState, filePath: string): ProjectStoreState => ({
  ...state,
  savedChangeIndex: state.appliedChangeIndex ?? "baseProject",
  currentFilePath: filePath,
});

export const setValidationMode = (state: ProjectStoreState, on: boolean): ProjectStoreState =>
  state.validationModeActive === on ? state : { ...state, validationModeActive: on };

// --- selectors ---

export const isProjectOpen = (state: ProjectStoreState): boolean => state.baseProject !== undefined;

export function hasUnsavedChanges(state: ProjectStoreState): boolean {
  const saved = state.savedChangeIndex;
  if (saved === "neverSaved") return true;
  if (saved === "baseProject") return state.appliedChangeIndex !== undefined;
  return saved !== state.appliedChangeIndex;
}

/** The first problem of the current project, whether or not validation mode shows it. */
export function validationIssue(state: ProjectStoreState): ValidationIssue | undefined {
  const project = currentProject(state);
  return project && issueOf(project);
}

export const shownValidationIssue = (state: ProjectStoreState): ValidationIssue | undefined =>
  state.validationModeActive ? validationIssue(state) : undefined;

export const selectModule = (state: ProjectStoreState, id: string): ProjectModule => findModule(requireProject(state).modules, id);
export const selectDamperModule = (state: ProjectStoreState, id: string): DamperModule =>
  findDamperModule(requireProject(state).modules, id);
export const selectIoModule = (state: ProjectStoreState, id: string) => findIoModule(requireProject(state).modules, id);

/** The module's model; absent for an I/O module whose model is still open. */
export function selectModuleModel(state: ProjectStoreState, id: string): ModelKey | undefined {
  const m = selectModule(state, id);
  return m.type === "unknownIo" ? undefined : m.deviceType;
}
export const selectSettings = (state: ProjectStoreState) => currentProject(state)?.settings;

// Derived values are kept per project object, so that a view's selector sees the same value until
// the project changes, and each project is validated once.
const issueCache = new WeakMap<Project, ValidationIssue | undefined>();

const addressesCache = new WeakMap<Project, Required<ModuleAddress>[]>();
const damperCellsCache = new WeakMap<Project, number[]>();
const inUseCache = new WeakMap<Project, FireCell[]>();

function memo<K extends object, T>(cache: WeakMap<K, T>, key: K, make: (key: K) => T): T {
  if (cache.has(key)) return cache.get(key) as T;
  const value = make(key);
  cache.set(key, value);
  return value;
}

const issueOf = (project: Project) => memo(issueCache, project, validateProject);

/** The current project's module with the id, or nothing; for views whose module may have just gone. */
export const selectModuleById = (state: ProjectStoreState, id: string): ProjectModule | undefined => {
  const project = currentProject(state);
  return project && moduleById(project.modules, id);
};

const complete = (a: ModuleAddress): a is Required<ModuleAddress> => a.group !== undefined && a.station !== undefined;

/**
 * The addresses of the modules that have both a group and a station, in module order: the
 * modules' own address records, so that the list compares item by item with the one before.
 */
export function selectProjectAddresses(state: ProjectStoreState): Required<ModuleAddress>[] {
  const project = currentProject(state);
  if (!project) return [];
  return memo(addressesCache, project, (p) => p.modules.map((m) => m.address).filter(complete));
}

/** The fire cells damper modules belong to, in order of first appearance. */
export function selectDamperFireCellIds(state: ProjectStoreState): number[] {
  const project = currentProject(state);
  if (!project) return [];
  return memo(damperCellsCache, project, (p) => [...new Set(p.modules.flatMap((m) => (m.type === "Damper" ? m.associatedFirecells : [])))]);
}

export function selectFireCellsInUse(state: ProjectStoreState): FireCell[] {
  const project = currentProject(state);
  return project ? memo(inUseCache, project, fireCellsInUse) : [];
}

const undoEvents = new WeakMap<ChangeRecord, ChangeEvent>();

/**
 * What the view is to react to: after a change or redo the applied record's event, after an undo
 * the undo event of the record just undone. The same record and direction give the same object.
 */
export function lastChangeEvent(state: ProjectStoreState): ChangeEvent | undefined {
  const applied = state.appliedChangeIndex ?? -1;
  if (state.lastChangeDirection === "forwards") return state.projectChangeStack[applied]?.event;
  const undone = state.projectChangeStack[applied + 1];
  if (!undone) return undefined;
  let event = undoEvents.get(undone);
  if (!event) {
    event = { type: "undo", event: undone.event };
    undoEvents.set(undone, event);
  }
  return event;
}

/** "Velmora Configurator", and while a project is open " - ", its name and "●" when it has unsaved changes. */
export function windowTitle(state: ProjectStoreState, t: Translate): string {
  const title = t("velmora_configurator.app_title");
  const project = currentProject(state);
  if (!project) return title;
  const name = project.settings.projectName || t("velmora_configurator.project_settings_cfg.project_name_missing");
  return `${title} - ${name}${hasUnsavedChanges(state) ? " ●" : ""}`;
}
