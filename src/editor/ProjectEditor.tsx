import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { moduleModels } from "../catalogue";
import { closeChain } from "../chrome/closeChain";
import { useSettingsEnabled } from "../chrome/SettingsContext";
import { useWindowChromeContext } from "../chrome/WindowChromeContext";
import type { VaduBusConnection } from "../client";
import { handedProjectKey } from "../config-image/ConfigReader";
import { useVaduConnection, useVaduConnectionContext } from "../connection";
import type { VaduConnectionProps } from "../client";
import { Button, Icons, cx, type IconName } from "../kit";
import {
  currentProject,
  exportScp,
  hasUnsavedChanges,
  importScp,
  isProjectOpen,
  useProjectStore,
  validateProject,
  windowTitle,
  type Project,
} from "../project";
import { dialog, fs } from "../shell";
import { centralCfgText, readFromCentral, type Note, type ReadState } from "./central";
import { ExtractionDialog, ScanDialog, ScpProblemsDialog, WriteDialog, type ScpProblems, type WriteState } from "./Dialogs";
import { ModuleList } from "./ModuleList";
import { editorStore } from "./store";

// The damper-control project editor: tool bar, start page or module list, and the project actions
// with their dialogs (new, scan, open, save, save as, write to and read from the central unit).

const scpFilter = [{ name: "SCP", extensions: ["scp"] }];
const errorMessage = (e: unknown, t: (k: string) => string) =>
  e instanceof Error && e.message ? e.message : typeof e === "string" && e ? e : t("common.error.unknown");

type Action = "new_blank_project" | "scan_bus" | "open_project" | "save" | "save_as" | "write_to" | "read_from";
const projectActionIcons: Record<Action | "new_project_menu", IconName> = {
  new_project_menu: "NewProject",
  new_blank_project: "NewProject",
  scan_bus: "NewProjectScanBus",
  open_project: "OpenProject",
  save: "Save",
  save_as: "SaveAs",
  write_to: "WriteTo",
  read_from: "ReadFrom",
};

export interface ProjectEditorProps {
  scp?: string;
  vaduCon?: VaduConnectionProps;
  extract?: boolean;
}

export function ProjectEditor({ scp, vaduCon, extract }: ProjectEditorProps) {
  const { t, i18n } = useTranslation();
  const store = editorStore();
  const bus = useVaduConnection("bus", vaduCon ? "allow" : "request", vaduCon);
  const { setConnectionRequested } = useVaduConnectionContext();
  const chrome = useWindowChromeContext();
  useSettingsEnabled(true);
  const title = useProjectStore(store, (s) => windowTitle(s, t));
  useEffect(() => chrome.setTitle(title), [chrome, title, i18n.language]);

  const [readState, setReadState] = useState<ReadState>();
  const [writeState, setWriteState] = useState<WriteState>();
  const [scpState, setScpState] = useState<ScpProblems>();
  const [scanning, setScanning] = useState(false);
  const started = useRef(false);
  // A write from its click until its dialog has closed: a second click meanwhile starts nothing,
  // also in the moment between the central unit's answer and the dialog's first render.
  const writeChecking = useRef(false);

  const gateway = bus?.props.type === "net" ? bus : undefined;

  const save = useCallback(
    async (asNew: boolean): Promise<boolean> => {
      const state = store.getState();
      const project = currentProject(state);
      if (!project) return false;
      if (validateProject(project)) {
        store.setValidationMode(true);
        return false;
      }
      try {
        const ip = bus?.props.type === "net" ? bus.props.socketAddr.split(":")[0] : undefined;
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

  const openText = useCallback(
    (text: string, path?: string) => {
      const notes: Note[] = [];
      const note = (message: string) => notes.push({ key: `note-${notes.length}`, message });
      let project: Project;
      try {
        project = importScp(text, t, note);
      } catch (e) {
        note(errorMessage(e, t));
        setScpState({ type: "error", notes });
        return;
      }
      if (notes.length) return setScpState({ type: "warning", notes, project, path });
      store.newProject(project, path);
      setScpState(undefined);
    },
    [store, t],
  );

  const read = useCallback(
    async (connection: VaduBusConnection) => {
      setReadState({ type: "ongoing" });
      setReadState(await readFromCentral(connection, t));
    },
    [t],
  );

  const actions: Record<Action, (() => void) | undefined> = {
    new_blank_project: () =>
      void confirmDiscard().then((go) => {
        if (!go) return;
        store.newEmptyProject();
        setScpState(undefined);
      }),
    scan_bus: () => {
      if (!gateway || scanning) return setConnectionRequested(true);
      void confirmDiscard().then((go) => go && setScanning(true));
    },
    open_project: () =>
      void confirmDiscard().then(async (go) => {
        if (!go) return;
        try {
          const chosen = await dialog.open({ multiple: false, filters: scpFilter });
          const path = Array.isArray(chosen) ? chosen[0] : chosen;
          if (!path) return;
          openText(await fs.readTextFile(path), path);
        } catch (e) {
          setScpState({ type: "error", notes: [{ key: "open", message: errorMessage(e, t) }] });
        }
      }),
    save: () => void save(false),
    save_as: () => void save(true),
    write_to: () => {
      if (!gateway || writeState) return setConnectionRequested(true);
      const project = currentProject(store.getState());
      if (!project) return;
      if (validateProject(project)) return store.setValidationMode(true);
      if (writeChecking.current) return;
      writeChecking.current = true;
      void centralCfgText(gateway, project, t).then(
        (r) => setWriteState("text" in r ? { type: "ongoing", text: r.text } : { type: "failure", message: r.error }),
        () => (writeChecking.current = false),
      );
    },
    read_from: () => {
      if (!gateway || readState) return setConnectionRequested(true);
      void confirmDiscard().then((go) => go && void read(gateway));
    },
  };

  useEffect(() => {
    if (!writeState) writeChecking.current = false;
  }, [writeState]);

  // Start-up: read at once, open the given text, or take the Config Reader's project over.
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

  const open = useProjectStore(store, isProjectOpen);
  return (
    <div className="flex h-full flex-col">
      <EditorDialogs
        readState={readState}
        setReadState={setReadState}
        writeState={writeState}
        setWriteState={setWriteState}
        scpState={scpState}
        setScpState={setScpState}
        scanning={scanning}
        setScanning={setScanning}
        gateway={gateway}
      />
      <ProjectToolbar actions={actions} />
      {open ? <ModuleList /> : <ProjectStartPage actions={actions} />}
    </div>
  );
}

interface EditorDialogsProps {
  readState?: ReadState;
  setReadState: (state?: ReadState) => void;
  writeState?: WriteState;
  setWriteState: (state?: WriteState) => void;
  scpState?: ScpProblems;
  setScpState: (state?: ScpProblems) => void;
  scanning: boolean;
  setScanning: (scanning: boolean) => void;
  gateway?: VaduBusConnection;
}

/** The editor's modal dialogs, each shown while its state is present: read, write, ".scp" problems, scan. */
function EditorDialogs({
  readState,
  setReadState,
  writeState,
  setWriteState,
  scpState,
  setScpState,
  scanning,
  setScanning,
  gateway,
}: EditorDialogsProps) {
  const store = editorStore();
  return (
    <>
      {readState && (
        <ExtractionDialog
          state={readState}
          onClose={() => setReadState(undefined)}
          onContinue={(project) => {
            store.newProject(project);
            setScpState(undefined);
            setReadState(undefined);
          }}
        />
      )}
      {writeState && <WriteDialog state={writeState} onClose={() => setWriteState(undefined)} />}
      {scpState && (
        <ScpProblemsDialog
          state={scpState}
          onClose={() => setScpState(undefined)}
          onContinue={() => {
            if (scpState.type === "warning") store.newProject(scpState.project, scpState.path);
            setScpState(undefined);
          }}
        />
      )}
      {scanning && (
        <ScanDialog
          bus={gateway}
          onClose={() => setScanning(false)}
          onImport={(project) => {
            store.newProject(project);
            setScanning(false);
          }}
        />
      )}
    </>
  );
}

function ActionButton(props: {
  action: Action | "new_project_menu";
  onClick?: () => void;
  disabled?: boolean;
  place?: "toolbar" | "start";
  menuOpen?: boolean;
}) {
  const { action, onClick, disabled, place = "toolbar", menuOpen } = props;
  const { t } = useTranslation();
  const Icon = Icons[projectActionIcons[action]];
  // The start page repeats four of the tool bar's actions: their ids differ.
  return (
    <Button
      variant="secondary"
      id={`${place === "start" ? "start" : "action"}-${action}`}
      disabled={disabled || !onClick}
      onClick={onClick}
    >
      <Icon className="mr-1 inline" />
      {t(`velmora_configurator.project_action.${action}`, { central: moduleModels.CTR.dispName })}
      {menuOpen !== undefined && <Icons.ExpandDown className={cx("ml-1 inline transition-transform", menuOpen && "rotate-180")} />}
    </Button>
  );
}

function ProjectToolbar({ actions }: { actions: Record<Action, (() => void) | undefined> }) {
  const { t } = useTranslation();
  const store = editorStore();
  const canUndo = useProjectStore(store, (s) => s.appliedChangeIndex !== undefined);
  const canRedo = useProjectStore(store, (s) => (s.appliedChangeIndex ?? -1) < s.projectChangeStack.length - 1);
  const dirty = useProjectStore(store, hasUnsavedChanges);
  const open = useProjectStore(store, isProjectOpen);
  const [menu, setMenu] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menu) return;
    const away = (e: MouseEvent) => menuRef.current && !menuRef.current.contains(e.target as Node) && setMenu(false);
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [menu]);
  const pick = (f?: () => void) => () => {
    setMenu(false);
    f?.();
  };
  return (
    <div className="flex flex-wrap items-center gap-1 border-b p-1" role="toolbar">
      <Button variant="secondary" id="action-undo" disabled={!canUndo} onClick={() => store.undo()}>
        <Icons.Undo className="mr-1 inline" />
        {t("velmora_configurator.toolbar.undo")}
      </Button>
      <Button variant="secondary" id="action-redo" disabled={!canRedo} onClick={() => store.redo()}>
        <Icons.Redo className="mr-1 inline" />
        {t("velmora_configurator.toolbar.redo")}
      </Button>
      <span className="mx-1 h-6 w-px bg-current opacity-30" />
      <div className="relative" ref={menuRef}>
        <ActionButton action="new_project_menu" onClick={() => setMenu(!menu)} menuOpen={menu} />
        {menu && (
          <div className="absolute left-0 top-full z-20 flex flex-col gap-1 rounded bg-inherit p-1 shadow">
            <ActionButton action="new_blank_project" onClick={pick(actions.new_blank_project)} />
            <ActionButton action="scan_bus" onClick={pick(actions.scan_bus)} />
          </div>
        )}
      </div>
      <ActionButton action="open_project" onClick={actions.open_project} />
      <ActionButton action="save" onClick={actions.save} disabled={!dirty || !open} />
      <ActionButton action="save_as" onClick={actions.save_as} disabled={!open} />
      <ActionButton action="write_to" onClick={actions.write_to} disabled={!open} />
      <ActionButton action="read_from" onClick={actions.read_from} />
    </div>
  );
}

function ProjectStartPage({ actions }: { actions: Record<Action, (() => void) | undefined> }) {
  const { t } = useTranslation();
  return (
    <div className="relative flex flex-1 flex-col items-start gap-2 p-6">
      <h1 className="text-2xl font-semibold">{t("velmora_configurator.start_page.title")}</h1>
      {(["new_blank_project", "scan_bus", "open_project", "read_from"] as const).map((a) => (
        <ActionButton key={a} action={a} onClick={actions[a]} place="start" />
      ))}
      <img src="resources/default_icon.png" alt="" className="pointer-events-none absolute bottom-4 right-4 w-40 opacity-10" />
    </div>
  );
}
