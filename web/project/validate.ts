import { highGroupsAllowed, pinPattern, projectGroups, projectStations } from "../catalogue";
import { addressOrder } from "../client/address";
import type { IoModule, Project, ProjectModule, ValidationIssue } from "./model";

// The check a project must pass before it is saved or written to the central unit. The checks run
// in a fixed order and the first that fails is reported; each is one pass over the modules.

const settingsIssue = (message: string, field: ValidationIssue["field"]): ValidationIssue => ({
  type: "ProjectSettings",
  message: "velmora_configurator." + message,
  field,
});

const focusIssue = (type: ValidationIssue["type"], message: string, id: string, suffix: string): ValidationIssue => ({
  type,
  message: "velmora_configurator.export_scp.error." + message,
  childIdToFocus: id + suffix,
});

/** The first point whose non-empty name an earlier point already has, with that earlier point. */
function firstRepeatedName(points: readonly { id: string; name: string }[]) {
  const seen = new Map<string, { id: string }>();
  for (const p of points) {
    if (p.name === "") continue;
    const first = seen.get(p.name);
    if (first) return { first, later: p };
    seen.set(p.name, p);
  }
  return undefined;
}

/**
 * Of the modules that share an address with another, the first in list order of those at the
 * lowest such address: the module that a stable sort by address puts first before its twin.
 */
function firstOfLowestSharedAddress(modules: readonly ProjectModule[]): ProjectModule | undefined {
  const first = new Map<number, ProjectModule>();
  let lowest: number | undefined;
  for (const m of modules) {
    const at = addressOrder(m.address);
    if (!first.has(at)) first.set(at, m);
    else if (lowest === undefined || at < lowest) lowest = at;
  }
  return lowest === undefined ? undefined : first.get(lowest);
}

export function validateProject(project: Project): ValidationIssue | undefined {
  const { settings, modules } = project;
  if (settings.projectName === "") return settingsIssue("export_scp.error.project_name_must_exist", "Name");
  if (settings.pin === "") return settingsIssue("export_scp.error.pincode_must_exist", "PIN");
  // Four decimal digits exactly: the project file and the central unit's image hold no other PIN.
  if (!pinPattern.test(settings.pin)) return settingsIssue("project_settings_cfg.error.pin_format", "PIN");
  const watchdog = settings.watchdogTimeout;
  if (watchdog === undefined) return settingsIssue("export_scp.error.watchdog_interval_must_exist", "Watchdog");
  if ((watchdog > 0 && watchdog < 10) || watchdog > 60) return settingsIssue("project_settings_cfg.error.timeout", "Watchdog");
  if (modules.length === 0) return { type: "Modules", message: "velmora_configurator.export_scp.error.no_modules" };

  const damperModules = modules.filter((m) => m.type === "Damper");
  const ioModules = modules.filter((m): m is IoModule => m.type === "IO");
  const connections = ioModules.flatMap((m) => m.connections);

  const lonely = damperModules.find((m) => m.associatedFirecells.length === 0);
  if (lonely) return focusIssue("FireCell", "no_connection_module_firecell", lonely.id, "-fire-cells");

  const unnamed = connections.find((c) => c.action !== "" && c.name === "");
  if (unnamed) return focusIssue("IO", "io_name_must_exist", unnamed.id, "-name");

  const damperCells = new Set(damperModules.flatMap((m) => m.associatedFirecells));
  const strayCell = connections.find((c) => c.associatedFirecellIds.some((id) => !damperCells.has(id)));
  if (strayCell) return focusIssue("FireCell", "invalid_io_firecell", strayCell.id, "-fire-cells");

  const noCell = connections.find((c) => c.action !== "" && c.associatedFirecellIds.length === 0);
  if (noCell) return focusIssue("FireCell", "no_connection_io_firecell", noCell.id, "-fire-cells");

  const badAddress = modules.find(
    (m) =>
      m.address.group === undefined ||
      m.address.station === undefined ||
      !projectGroups.includes(m.address.group) ||
      !projectStations.includes(m.address.station),
  );
  if (badAddress) return focusIssue("Address", "invalid_vadu_address", badAddress.id, "-address");

  const twin = firstOfLowestSharedAddress(modules);
  if (twin) return focusIssue("Address", "duplicated_vadu_address", twin.id, "-address");

  const unknown = modules.find((m) => m.type === "unknownIo");
  if (unknown) return focusIssue("ModuleType", "unknown_io_module", unknown.id, "-product");

  const lowOnly = modules.find((m) => m.type !== "unknownIo" && !highGroupsAllowed(m.deviceType) && m.address.group !== 0);
  if (lowOnly) return focusIssue("Address", "group_must_be0", lowOnly.id, "-address");

  const damperTwin = firstRepeatedName(damperModules.flatMap((m) => m.dampers));
  if (damperTwin) return focusIssue("Damper", "damper_name_unique", damperTwin.first.id, "-name");

  const alarmTwin = firstRepeatedName(damperModules.map((m) => m.alarm));
  if (alarmTwin) return focusIssue("Alarm", "alarm_name_unique", alarmTwin.later.id, "-name");

  const ioTwin = firstRepeatedName(connections);
  if (ioTwin) return focusIssue("IO", "io_name_unique", ioTwin.later.id, "-name");

  return undefined;
}
