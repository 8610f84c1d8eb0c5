import type { Dispatch } from "react";
import type { Translate } from "../catalogue";
import type { VaduBusConnection } from "../client";
import type { IconName } from "../kit";
import {
  currentProject,
  hasUnsavedChanges,
  isProjectOpen,
  validationIssue,
  type Project,
  type ProjectStore,
  type ProjectStoreState,
} from "../project";
import { dialog, fs } from "../shell";
import type { DialogAction, DialogStates } from "./DialogLayer";

// The editor's actions, each described once: its label, icon, when it can be taken and what it
// does. The tool bar, its "New project" list and the start page show them from these records.

export type EditorActionId =
  "undo" | "redo" | "new_project_menu" | "new_blank_project" | "scan_bus" | "open_project" | "save" | "save_as" | "write_to" | "read_from";

/** What the actions work with: the window's store and the editor's own operations. */
export interface EditorCommands {
  readonly store: ProjectStore;
  readonly t: Translate;
  /** The bus connection while it goes through a gateway (a "net" connection). */
  readonly gateway?: VaduBusConnection;
  readonly dialogs: DialogStates;
  readonly dispatch: Dispatch<DialogAction>;
  /** Opens the connect dialog. */
  requestConnection(): void;
  /** Asks before unsaved changes are lost; true to go on. */
  confirmDiscard(): Promise<boolean>;
  /** Saves (with a file dialog when asNew or without a path); true when saved. */
  save(asNew: boolean): Promise<boolean>;
  /** Opens an ".scp" text, or shows its problems. */
  openText(text: string, path?: string): void;
  /** Reads the project from the central unit behind the gateway. */
  read(gateway: VaduBusConnection): Promise<void>;
  /** Writes a project that passed validation to the central unit behind the gateway. */
  write(gateway: VaduBusConnection, project: Project): void;
}

interface ActionBase {
  /** Translation key of the label; its "{{central}}" is the central unit's name. */
  label: string;
  icon: IconName;
  /** When the action can be taken, by the store's state; always when absent. */
  enabled?: (state: ProjectStoreState) => boolean;
}

/** An action that does something, or a drop-down list of other actions. */
export type EditorAction = ActionBase & ({ run: (editor: EditorCommands) => void } | { menu: readonly EditorActionId[] });

const scpFilter = [{ name: "SCP", extensions: ["scp"] }];

export const errorMessage = (e: unknown, t: Translate) =>
  e instanceof Error && e.message ? e.message : typeof e === "string" && e ? e : t("common.error.unknown");

const projectAction = (id: EditorActionId) => `velmora_configurator.project_action.${id}`;

/** After `confirmDiscard`: nothing happens unless the user lets the project go. */
const afterDiscard = (editor: EditorCommands, next: () => unknown) =>
  void editor.confirmDiscard().then((go) => {
    if (go) void next();
  });

/** A gateway action: without a gateway connection, or while its dialog is open, it opens the connect dialog. */
const throughGateway =
  (busy: (dialogs: DialogStates) => boolean, start: (editor: EditorCommands, gateway: VaduBusConnection) => void) =>
  (editor: EditorCommands) => {
    if (!editor.gateway || busy(editor.dialogs)) return editor.requestConnection();
    start(editor, editor.gateway);
  };

async function openProjectFile(editor: EditorCommands) {
  try {
    const chosen = await dialog.open({ multiple: false, filters: scpFilter });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    editor.openText(await fs.readTextFile(path), path);
  } catch (e) {
    editor.dispatch({ type: "scp", state: { type: "error", notes: [{ key: "open", message: errorMessage(e, editor.t) }] } });
  }
}

export const editorActions: Record<EditorActionId, EditorAction> = {
  undo: {
    label: "velmora_configurator.toolbar.undo",
    icon: "Undo",
    enabled: (s) => s.appliedChangeIndex !== undefined,
    run: (e) => e.store.undo(),
  },
  redo: {
    label: "velmora_configurator.toolbar.redo",
    icon: "Redo",
    enabled: (s) => (s.appliedChangeIndex ?? -1) < s.projectChangeStack.length - 1,
    run: (e) => e.store.redo(),
  },
  new_project_menu: { label: projectAction("new_project_menu"), icon: "NewProject", menu: ["new_blank_project", "scan_bus"] },
  new_blank_project: {
    label: projectAction("new_blank_project"),
    icon: "NewProject",
    run: (e) =>
      afterDiscard(e, () => {
        e.store.newEmptyProject();
        e.dispatch({ type: "close", dialogs: ["scp"] });
      }),
  },
  scan_bus: {
    label: projectAction("scan_bus"),
    icon: "NewProjectScanBus",
    run: throughGateway(
      (d) => !!d.scan,
      (e) => afterDiscard(e, () => e.dispatch({ type: "scan" })),
    ),
  },
  open_project: { label: projectAction("open_project"), icon: "OpenProject", run: (e) => afterDiscard(e, () => openProjectFile(e)) },
  save: {
    label: projectAction("save"),
    icon: "Save",
    enabled: (s) => isProjectOpen(s) && hasUnsavedChanges(s),
    run: (e) => void e.save(false),
  },
  save_as: { label: projectAction("save_as"), icon: "SaveAs", enabled: isProjectOpen, run: (e) => void e.save(true) },
  write_to: {
    label: projectAction("write_to"),
    icon: "WriteTo",
    enabled: isProjectOpen,
    run: throughGateway(
      (d) => !!d.write,
      (e, gateway) => {
        const state = e.store.getState();
        const project = currentProject(state);
        if (!project) return;
        // A project that does not pass is not written: validation mode points at the problem.
        if (validationIssue(state)) return e.store.setValidationMode(true);
        e.write(gateway, project);
      },
    ),
  },
  read_from: {
    label: projectAction("read_from"),
    icon: "ReadFrom",
    run: throughGateway(
      (d) => !!d.read,
      (e, gateway) => afterDiscard(e, () => e.read(gateway)),
    ),
  },
};

/** The tool bar's groups of actions, separated by a thin line. */
export const toolbarGroups: readonly (readonly EditorActionId[])[] = [
  ["undo", "redo"],
  ["new_project_menu", "open_project", "save", "save_as", "write_to", "read_from"],
];

/** The actions the start page offers. */
export const startPageActions: readonly EditorActionId[] = ["new_blank_project", "scan_bus", "open_project", "read_from"];
