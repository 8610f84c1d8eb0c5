import appLogo from "../assets/app-logo.png";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { moduleModels } from "../catalogue";
import { Button, Icons, cx } from "../kit";
import { editorActions, startPageActions, toolbarGroups, type EditorActionId, type EditorCommands } from "./actions";
import { useEditor } from "./store";

// The tool bar and the start page: buttons for the editor's action records.

function ActionButton(props: { id: EditorActionId; onClick: () => void; place?: "toolbar" | "start"; menuOpen?: boolean }) {
  const { id, onClick, place = "toolbar", menuOpen } = props;
  const { t } = useTranslation();
  const action = editorActions[id];
  // The start page offers its actions whatever the state.
  const enabled = useEditor((s) => place === "start" || (action.enabled?.(s) ?? true));
  const Icon = Icons[action.icon];
  // The start page repeats four of the tool bar's actions: their ids differ.
  return (
    <Button variant="secondary" id={`${place === "start" ? "start" : "action"}-${id}`} disabled={!enabled} onClick={onClick}>
      <Icon className="mr-1 inline" />
      {t(action.label, { central: moduleModels.CTR.dispName })}
      {menuOpen !== undefined && <Icons.ExpandDown className={cx("ml-1 inline transition-transform", menuOpen && "rotate-180")} />}
    </Button>
  );
}

/** A drop-down list of actions that closes on a click outside it. */
function ActionMenu({ id, items, commands }: { id: EditorActionId; items: readonly EditorActionId[]; commands: EditorCommands }) {
  const [open, setOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => menuRef.current && !menuRef.current.contains(e.target as Node) && setOpen(false);
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);
  return (
    <div className="relative" ref={menuRef}>
      <ActionButton id={id} onClick={() => setOpen(!open)} menuOpen={open} />
      {open && (
        <div className="absolute left-0 top-full z-20 flex flex-col gap-1 rounded bg-gray-dark p-1 shadow">
          {items.map((item) => (
            <ActionButton
              key={item}
              id={item}
              onClick={() => {
                setOpen(false);
                run(item, commands);
              }}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function run(id: EditorActionId, commands: EditorCommands) {
  const action = editorActions[id];
  if ("run" in action) action.run(commands);
}

function ToolbarItem({ id, commands }: { id: EditorActionId; commands: EditorCommands }) {
  const action = editorActions[id];
  if ("menu" in action) return <ActionMenu id={id} items={action.menu} commands={commands} />;
  return <ActionButton id={id} onClick={() => run(id, commands)} />;
}

export function ProjectToolbar({ commands }: { commands: EditorCommands }) {
  return (
    <div className="flex flex-wrap items-center gap-1 border-b p-1" role="toolbar">
      {toolbarGroups.map((group, i) => [
        i > 0 && <span key={`separator-${i}`} className="mx-1 h-6 w-px bg-current opacity-30" />,
        ...group.map((id) => <ToolbarItem key={id} id={id} commands={commands} />),
      ])}
    </div>
  );
}

export function ProjectStartPage({ commands }: { commands: EditorCommands }) {
  const { t } = useTranslation();
  return (
    <div className="relative flex flex-1 flex-col items-start gap-2 p-6">
      <h1 className="text-2xl font-semibold">{t("velmora_configurator.start_page.title")}</h1>
      {startPageActions.map((id) => (
        <ActionButton key={id} id={id} onClick={() => run(id, commands)} place="start" />
      ))}
      <img src={appLogo} alt="" className="pointer-events-none absolute bottom-4 right-4 w-40 opacity-10" />
    </div>
  );
}
