import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { moduleTabs } from "../../catalogue";
import { ButtonGroup } from "../../kit";
import { currentProject, lastChangeEvent, shownValidationIssue, type ProjectModule } from "../../project";
import { moduleSections, sectionsKey, type ModuleTab } from "../sections";
import { useEditor, useEditorStore } from "../store";
import { AddModuleForm } from "./AddModuleForm";
import { ModuleGrid, type ModuleGridHandle } from "./ModuleGrid";
import { changeReaction, issueReaction, type Reaction } from "./reactions";
import { ProjectSidePanel } from "./SidePanel";

// The module grid of an open project with its side panel: every edit is a change request of the
// window's project store; change events and validation issues scroll to what they concern.

/** The ids of the modules the last addition brought in, whose rows are highlighted. */
type NewModuleIds = ReadonlySet<string>;

const noModules: readonly ProjectModule[] = [];
const nothing: ReadonlySet<string> = new Set();

export function ModuleList() {
  const { t } = useTranslation();
  const store = useEditorStore();
  const grid = useRef<ModuleGridHandle>(null);
  const [tab, setTab] = useState<ModuleTab>("all");
  const [panelOpen, setPanelOpen] = useState(true);
  const [newModuleIds, setNewModuleIds] = useState<NewModuleIds>(nothing);
  // A row leaves the highlighted set once its appear animation has run. The rows of one addition
  // start it together; those not drawn (out of view) leave the set with the first that ends.
  const appeared = useCallback(
    (id: string) =>
      setNewModuleIds((ids) => {
        if (!ids.has(id)) return ids;
        const rest = new Set(
          [...ids].filter((other) => other !== id && document.getElementById(other + "-row")?.querySelector("[data-new]")),
        );
        return rest.size ? rest : nothing;
      }),
    [],
  );
  // The I/O modules whose connections the user closed (they are open at first).
  const [closedConnections, setClosedConnections] = useState<ReadonlySet<string>>(nothing);
  const connectionsToggled = useCallback(
    (id: string, open: boolean) =>
      setClosedConnections((closed) => {
        if (closed.has(id) === !open) return closed;
        const next = new Set(closed);
        if (open) next.delete(id);
        else next.add(id);
        return next;
      }),
    [],
  );

  const issue = useEditor(shownValidationIssue);
  const modules = useEditor((s) => currentProject(s)?.modules ?? noModules);
  const event = useEditor(lastChangeEvent);
  // The grid's structure changes less often than the modules: it redraws only when it does.
  const sections = useMemo(() => moduleSections(modules, tab), [modules, tab]);
  const key = sectionsKey(sections);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const shown = useMemo(() => sections, [key]);

  const react = useCallback((reaction: Reaction) => {
    if (reaction.showAll) setTab("all");
    if (reaction.openPanel) setPanelOpen(true);
    if (reaction.highlight) setNewModuleIds(new Set(reaction.highlight));
    if (reaction.target) grid.current?.reveal(reaction.target.id, reaction.target.focus);
  }, []);

  useEffect(() => {
    if (event) react(changeReaction(event, currentProject(store.getState())?.modules ?? noModules, tab));
    // Only a new event is reacted to.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [event]);

  useEffect(() => {
    if (issue) react(issueReaction(issue));
  }, [issue, react]);

  return (
    <div className="flex min-h-0 flex-1">
      <ProjectSidePanel open={panelOpen || issue?.type === "ProjectSettings"} setOpen={setPanelOpen} />
      <ModuleGrid
        ref={grid}
        sections={shown}
        tab={tab}
        modules={modules}
        newModuleIds={newModuleIds}
        onAppeared={appeared}
        closedConnections={closedConnections}
        onConnectionsToggle={connectionsToggled}
        header={
          <>
            <ButtonGroup options={moduleTabs.map((o) => ({ ...o, label: t(o.label) }))} value={tab} onChange={setTab} disabled={!!issue} />
            <AddModuleForm />
          </>
        }
      />
    </div>
  );
}
