import { useStore } from "zustand";
import { createStore, type StoreApi } from "zustand/vanilla";
import type { Translate } from "../catalogue";
import type { ChangeRequest } from "./changes";
import type { Project } from "./model";
import * as machine from "./history";
import type { ProjectStoreState } from "./history";

// One project store per window: the history's state machine (./history) behind a zustand store,
// so that views subscribe with selectors and redraw only when what they select changes.

export interface ProjectStoreActions {
  changeProject(request: ChangeRequest): void;
  undo(): void;
  redo(): void;
  newEmptyProject(): void;
  newProject(project: Project, filePath?: string): void;
  openKeptProject(project: Project, filePath?: string): void;
  onSaved(filePath: string): void;
  setValidationMode(on: boolean): void;
}

export type ProjectStore = StoreApi<ProjectStoreState> & ProjectStoreActions;

/**
 * A store in the start state. `t` names new records (default names) in the language shown when a
 * change is made. A request that fails throws and leaves the state as it was.
 */
export function createProjectStore(t: Translate): ProjectStore {
  const api = createStore<ProjectStoreState>()(() => machine.initialProjectStoreState);
  const step = (next: (state: ProjectStoreState) => ProjectStoreState) => api.setState(next(api.getState()), true);
  return Object.assign(api, {
    changeProject: (request: ChangeRequest) => step((s) => machine.changeProject(s, request, t)),
    undo: () => step(machine.undo),
    redo: () => step(machine.redo),
    newEmptyProject: () => step(machine.newEmptyProject),
    newProject: (project: Project, filePath?: string) => step((s) => machine.newProject(s, project, filePath)),
    openKeptProject: (project: Project, filePath?: string) => step((s) => machine.openKeptProject(s, project, filePath)),
    onSaved: (filePath: string) => step((s) => machine.onSaved(s, filePath)),
    setValidationMode: (on: boolean) => step((s) => machine.setValidationMode(s, on)),
  });
}

/** Reads a selection of the store's state in a view, redrawing when the selection changes. */
export function useProjectStore<T>(store: ProjectStore, selector: (state: ProjectStoreState) => T): T {
  return useStore(store, selector);
}
