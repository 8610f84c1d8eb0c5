import { addressOrder } from "../../client";
import type { ChangeEvent, ProjectModule, ValidationIssue } from "../../project";
import type { ModuleTab } from "../sections";

// What the module list does after a change, an undo or a redo, and when a validation issue shows:
// which tab and panel to show and which element to scroll to (and focus).

export interface Reaction {
  /** Show all modules (the tab hid the module concerned). */
  showAll?: boolean;
  /** Open the side panel. */
  openPanel?: boolean;
  /** The element to scroll to, and whether to focus it or also select its text. */
  target?: { id: string; focus?: "focus" | "select" };
  /** The modules to highlight as new. */
  highlight?: string[];
}

const settingsInput: Record<string, string> = {
  projectNameChanged: "Name",
  watchdogTimeoutChanged: "Watchdog",
  pinChanged: "PIN",
  languageChanged: "Language",
  do4Changed: "do4",
};

const byAddress = (modules: readonly ProjectModule[]) => [...modules].sort((a, b) => addressOrder(a.address) - addressOrder(b.address));

export function changeReaction(event: ChangeEvent, modules: readonly ProjectModule[], tab: ModuleTab): Reaction {
  const inner = event.type === "undo" ? event.event : event;
  const moduleId = "moduleId" in inner ? inner.moduleId : "moduleIds" in inner ? inner.moduleIds[0] : undefined;
  const module = moduleId === undefined ? undefined : modules.find((m) => m.id === moduleId);
  const showAll =
    !!module && event.type !== "moduleRemoved" && tab !== "all" && tab !== (module.type === "Damper" ? "damperModules" : "ioModules");
  const to = (id: string | undefined, focus?: "focus" | "select"): Reaction => ({ showAll, target: id ? { id, focus } : undefined });

  const settings = settingsInput[inner.type];
  if (settings) return { showAll, openPanel: true, target: { id: settings } };

  if (event.type === "undo") {
    const e = event.event;
    if (e.type === "modulesAdded") {
      const last = byAddress(modules).at(-1);
      return to(last && last.id + "-remove-button");
    }
    const m = "moduleId" in e ? e.moduleId : "";
    const target: Record<string, string | undefined> = {
      moduleRemoved: m + "-address",
      addressChanged: m + "-address",
      deviceTypeChanged: m + "-product",
      damperEnabledChanged: "damperId" in e ? e.damperId + "-enabled" : undefined,
      damperNameChanged: "damperId" in e ? e.damperId + "-name" : undefined,
      alarmPointEnabledChanged: "alarmPointId" in e ? e.alarmPointId + "-enabled" : undefined,
      alarmPointNameChanged: "alarmPointId" in e ? e.alarmPointId + "-name" : undefined,
      moduleFireCellsChanged: m + "-fire-cells",
      ioNameChanged: "connectionId" in e ? e.connectionId + "-name" : undefined,
      ioActionChanged: "connectionId" in e ? e.connectionId + "-action" : undefined,
      ioFireCellsChanged: "connectionId" in e ? e.connectionId + "-fire-cells" : undefined,
    };
    return to(target[e.type]);
  }

  switch (event.type) {
    case "modulesAdded":
      return { ...to(event.moduleIds[0] && event.moduleIds[0] + "-address"), highlight: event.moduleIds };
    case "moduleRemoved": {
      const removed = addressOrder(event.removedModule.address);
      const sorted = byAddress(modules);
      const next = sorted.find((m) => addressOrder(m.address) > removed) ?? sorted.at(-1);
      return to(next && next.id + "-remove-button", "focus");
    }
    case "addressChanged":
      return to(event.moduleId + "-address");
    case "deviceTypeChanged":
      return to(event.moduleId + "-product");
    case "damperEnabledChanged":
      return to(event.damperId + "-name", event.enabled ? "select" : undefined);
    case "damperNameChanged":
      return to(event.damperId + "-name");
    case "alarmPointEnabledChanged":
      return to(event.alarmPointId + "-name", event.enabled ? "select" : undefined);
    case "alarmPointNameChanged":
      return to(event.alarmPointId + "-name");
    case "moduleFireCellsChanged":
      return to(event.moduleId + "-fire-cells");
    case "ioNameChanged":
      return to(event.connectionId + "-name");
    case "ioActionChanged":
      return to(event.connectionId + "-name", event.action ? "select" : undefined);
    case "ioFireCellsChanged":
      return to(event.connectionId + "-fire-cells");
    default:
      return { showAll };
  }
}

/** A shown issue: all modules, and the focus on its input (the panel opens for a settings problem). */
export function issueReaction(issue: ValidationIssue): Reaction {
  if (issue.type === "Modules") return { showAll: true, target: { id: "add-button", focus: "focus" } };
  if (issue.type === "ProjectSettings")
    return { showAll: true, openPanel: true, target: issue.field ? { id: issue.field, focus: "focus" } : undefined };
  return { showAll: true, target: issue.childIdToFocus ? { id: issue.childIdToFocus, focus: "focus" } : undefined };
}
