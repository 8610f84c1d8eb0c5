import type { Dispatch } from "react";
import type { VaduBusConnection } from "../client";
import type { ReadState } from "./central";
import { ExtractionDialog, ScanDialog, ScpProblemsDialog, WriteDialog, type ScpProblems, type WriteState } from "./Dialogs";
import { useEditorStore } from "./store";

// The editor's modal dialogs and the one state that says which of them show: each is present
// while its dialog is open, and the dialogs' buttons and the project actions change it by action.

export interface DialogStates {
  /** Reading from the central unit: ongoing, done or failed. */
  read?: ReadState;
  /** Writing to the central unit, or why it cannot be done. */
  write?: WriteState;
  /** Problems opening an ".scp" file. */
  scp?: ScpProblems;
  /** The bus scan. */
  scan?: true;
}

export type DialogName = keyof DialogStates;

export type DialogAction =
  | { type: "read"; state: ReadState }
  | { type: "write"; state: WriteState }
  | { type: "scp"; state: ScpProblems }
  | { type: "scan" }
  | { type: "close"; dialogs: DialogName[] };

export function dialogsReducer(states: DialogStates, action: DialogAction): DialogStates {
  switch (action.type) {
    case "read":
      return { ...states, read: action.state };
    case "write":
      return { ...states, write: action.state };
    case "scp":
      return { ...states, scp: action.state };
    case "scan":
      return { ...states, scan: true };
    case "close": {
      if (!action.dialogs.some((d) => states[d] !== undefined)) return states;
      const next = { ...states };
      for (const d of action.dialogs) delete next[d];
      return next;
    }
  }
}

/** The dialog layer, in this order: read, write, ".scp" problems, scan; each while its state is present. */
export function EditorDialogs({
  dialogs,
  dispatch,
  gateway,
}: {
  dialogs: DialogStates;
  dispatch: Dispatch<DialogAction>;
  gateway?: VaduBusConnection;
}) {
  const store = useEditorStore();
  const close = (...names: DialogName[]) => dispatch({ type: "close", dialogs: names });
  const { read, write, scp, scan } = dialogs;
  return (
    <>
      {read && (
        <ExtractionDialog
          state={read}
          onClose={() => close("read")}
          onContinue={(project) => {
            // What the central unit holds: closing it loses nothing.
            store.openKeptProject(project);
            close("scp", "read");
          }}
        />
      )}
      {write && <WriteDialog state={write} onClose={() => close("write")} />}
      {scp && (
        <ScpProblemsDialog
          state={scp}
          onClose={() => close("scp")}
          onContinue={() => {
            if (scp.type === "warning") store.openKeptProject(scp.project, scp.path);
            close("scp");
          }}
        />
      )}
      {scan && (
        <ScanDialog
          bus={gateway}
          onClose={() => close("scan")}
          onImport={(project) => {
            store.newProject(project);
            close("scan");
          }}
        />
      )}
    </>
  );
}
