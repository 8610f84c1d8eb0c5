import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { useTranslation } from "react-i18next";
import { closeChain } from "../shell/closeChain";
import { useSettingsEnabled } from "../chrome/SettingsContext";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import { socketAddrHost, type VaduBusConnection, type VaduConnectionProps } from "../client";
import { handedProjectKey } from "../config-image/handover";
import { useVaduConnection, useVaduConnectionContext } from "../connection";
import {
  currentProject,
  exportScp,
  hasUnsavedChanges,
  isProjectOpen,
  validateProject,
  validationIssue,
  windowTitle,
  type Project,
} from "../project";
import type { importScp } from "../project/scp/read";
import { dialog, fs } from "../shell";
import { errorMessage, type EditorCommands } from "./actions";
import { centralCfgText, readFromCentral, type Note } from "./central";
import { dialogsReducer, EditorDialogs } from "./DialogLayer";
import { ModuleList } from "./module-list/ModuleList";
import { scpReader } from "./scpReader";
import { useEditor, useEditorStore } from "./store";
import { ProjectStartPage, ProjectToolbar } from "./Toolbar";

// The damper-control project editor: tool bar, start page or module list, and the operations the
// project actions are made of (asking before unsaved changes are lost, saving, opening a text,
// reading from and writing to the central unit), with the dialogs they show.

const scpFilter = [{ name: "SCP", extensions: ["scp"] }];

export interface ProjectEditorProps {
  scp?: string;
  vaduCon?: VaduConnectionProps;
  extract?: boolean;
}

/** The editor's operations, for the action records and the start-up. */
function useEditorCommands(bus: VaduBusConnection | undefined): EditorCommands {
  const { t } = useTranslation();
  const store = useEditorStore();
  const { setConnectionRequested } = useVaduConnectionContext();
  const [dialogs, dispatch] = useReducer(dialogsReducer, {});
  // A write from its click until its dialog has closed: a second click meanwhile starts nothing,
  // also in the moment between the central unit's answer and the dialog's first render.
  const writeChecking = useRef(false);
  useEffect(() => {
    if (!dialogs.write) writeChecking.current = false;
  }, [dialogs.write]);

  const gateway = bus?.props.type === "net" ? bus : undefined;

  const save = useCallback(
    async (asNew: boolean): Promise<boolean> => {
      const state = store.getState();
      const project = currentProject(state);
      if (!project) return false;
      if (validationIssue(state)) {
        store.setValidationMode(true);
        return false;
      }
      try {
        const ip = bus?.props.type === "net" ? socketAddrHost(bus.props.socketAddr) : undefined;
        const text = exportScp(project, ip);
        let path = asNew ? undefined : state.currentFilePath;
        if (!path) {
          const chosen = await dialog.save({
            filters: scpFilter,
            defaultPath: state.currentFilePath ?? project.settings.projectName + ".scp",
          });
          if (!chosen) return false;
          path = chosen;
        }
        await fs.writeTextFile(path, text);
        store.onSaved(path);
        return true;
      } catch (e) {
        // A failed save is shown, not only logged: the file the user meant to keep is not there.
        console.error(asNew ? "Save As failed:" : "Save failed:", e);
        await dialog.message(errorMessage(e, t), { title: t("velmora_configurator.app_title"), kind: "error" }).catch(() => undefined);
        return false;
      }
    },
    [store, bus, t],
  );

  const confirmDiscard = useCallback(async (): Promise<boolean> => {
    const state = store.getState();
    if (!hasUnsavedChanges(state) || !isProjectOpen(state)) return true;
    const yes = t(`velmora_configurator.project_action.${state.currentFilePath ? "save" : "save_as"}`);
    const no = t("common.button.discard");
    const cancel = t("common.button.cancel");
    const answer = await dialog.message(t("velmora_configurator.unsaved_changes"), {
      title: t("velmora_configurator.app_title"),
      kind: "warning",
      buttons: { yes, no, cancel },
    });
    if (answer === yes) return save(!state.currentFilePath);
    return answer === no;
  }, [store, t, save]);

  // At once when the reader's code is there (a window opened with a file has it loaded with the
  // editor's), else once it has loaded; a reader that cannot be loaded shows as the file's error.
  const openText = useCallback(
    (text: string, path?: string) => {
      const open = (read: typeof importScp) => {
        const notes: Note[] = [];
        const note = (message: string) => notes.push({ key: `note-${notes.length}`, message });
        let project: Project;
        try {
          project = read(text, t, note);
        } catch (e) {
          note(errorMessage(e, t));
          dispatch({ type: "scp", state: { type: "error", notes } });
          return;
        }
        if (notes.length) return dispatch({ type: "scp", state: { type: "warning", notes, project, path } });
        // The project is what the file holds, also when the window was only given its text.
        store.openKeptProject(project, path);
        dispatch({ type: "close", dialogs: ["scp"] });
      };
      const reader = scpReader.loaded();
      if (reader) return open(reader.importScp);
      scpReader().then(
        (loaded) => open(loaded.importScp),
        (error: unknown) =>
          open(() => {
            throw error;
          }),
      );
    },
    [store, t],
  );

  const read = useCallback(
    async (connection: VaduBusConnection) => {
      dispatch({ type: "read", state: { type: "ongoing" } });
      dispatch({ type: "read", state: await readFromCentral(connection, t) });
    },
    [t],
  );

  const write = useCallback(
    (connection: VaduBusConnection, project: Project) => {
      if (writeChecking.current) return;
      writeChecking.current = true;
      void centralCfgText(connection, project, t).then(
        (r) => dispatch({ type: "write", state: "text" in r ? { type: "ongoing", text: r.text } : { type: "failure", message: r.error } }),
        () => (writeChecking.current = false),
      );
    },
    [t],
  );

  return useMemo(
    () => ({
      store,
      t,
      gateway,
      dialogs,
      dispatch,
      requestConnection: () => setConnectionRequested(true),
      confirmDiscard,
      save,
      openText,
      read,
      write,
    }),
    [store, t, gateway, dialogs, setConnectionRequested, confirmDiscard, save, openText, read, write],
  );
}

export function ProjectEditor({ scp, vaduCon, extract }: ProjectEditorProps) {
  const { t, i18n } = useTranslation();
  const store = useEditorStore();
  const bus = useVaduConnection("bus", vaduCon ? "allow" : "request", vaduCon);
  const chrome = useWindowChromeContext();
  useSettingsEnabled(true);
  const title = useEditor((s) => windowTitle(s, t));
  useEffect(() => chrome.setTitle(title), [chrome, title, i18n.language]);
  const commands = useEditorCommands(bus);
  const { gateway, openText, read, confirmDiscard } = commands;

  // Start-up: read at once, open the given text, or take the Config Reader's project over.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    if (extract) {
      if (!gateway) return;
      started.current = true;
      void read(gateway);
      return;
    }
    started.current = true;
    if (scp !== undefined) return openText(scp);
    const handed = localStorage.getItem(handedProjectKey);
    if (handed !== null) {
      localStorage.removeItem(handedProjectKey);
      try {
        const project = JSON.parse(handed) as Project;
        // A stored value that is no project at all (an older page's, a broken one) fails here
        // instead of in the views; problems of a real project are the editor's to show.
        validateProject(project);
        store.newProject(project);
      } catch (e) {
        console.error("Could not take over the stored project:", e);
      }
    }
  }, [extract, gateway, scp, openText, read, store]);

  // Closing asks first when there are unsaved changes.
  useEffect(
    () =>
      closeChain.onCloseRequested(async (request) => {
        if (!(await confirmDiscard())) request.preventDefault();
      }),
    [confirmDiscard],
  );

  const open = useEditor(isProjectOpen);
  return (
    <div className="flex h-full flex-col">
      <EditorDialogs dialogs={commands.dialogs} dispatch={commands.dispatch} gateway={gateway} />
      <ProjectToolbar commands={commands} />
      {open ? <ModuleList /> : <ProjectStartPage commands={commands} />}
    </div>
  );
}
