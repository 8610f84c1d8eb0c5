import { projectAddresses, type ProjectAddress } from "../catalogue";
import { addressOrder } from "../client";
import type { ProjectModule } from "../project";

// The rows of the module grid: sections of damper modules and of I/O modules in address order,
// with gap rows standing for empty addresses and for modules the chosen tab hides.

export type ModuleTab = "all" | "damperModules" | "ioModules";
export type SectionType = "damperModules" | "ioModules";

export interface GapRow {
  type: "gap";
  id: string;
  emptyCount: number;
  emptyAddress?: ProjectAddress;
  damperCount: number;
  ioCount: number;
}
export type SectionRow = { type: "module"; id: string } | GapRow;
export interface Section {
  type: SectionType;
  rows: SectionRow[];
}

const kindOf = (m: ProjectModule): SectionType => (m.type === "Damper" ? "damperModules" : "ioModules");

export function moduleSections(modules: readonly ProjectModule[], tab: ModuleTab): Section[] {
  const sorted = [...modules].sort((a, b) => addressOrder(a.address) - addressOrder(b.address));
  if (sorted.length === 0) return [];
  const sections: Section[] = [
    { type: tab === "damperModules" || (tab === "all" && sorted[0]!.type === "Damper") ? "damperModules" : "ioModules", rows: [] },
  ];
  let gaps = 0;
  const last = () => sections[sections.length - 1]!;
  const gap = (): GapRow => {
    const rows = last().rows;
    const end = rows[rows.length - 1];
    if (end?.type === "gap") return end;
    const row: GapRow = { type: "gap", id: `gap-${gaps++}`, emptyCount: 0, damperCount: 0, ioCount: 0 };
    rows.push(row);
    return row;
  };
  const place = (m: ProjectModule) => {
    const kind = kindOf(m);
    if (tab !== "all" && tab !== kind) {
      const g = gap();
      if (kind === "damperModules") g.damperCount++;
      else g.ioCount++;
      return;
    }
    if (last().type === kind) {
      last().rows.push({ type: "module", id: m.id });
      return;
    }
    const rows = last().rows;
    if (rows[rows.length - 1]?.type === "gap") rows.pop();
    sections.push({ type: kind, rows: [{ type: "module", id: m.id }] });
  };
  let next = 0;
  for (const a of projectAddresses) {
    const at = addressOrder(a);
    let taken = false;
    while (next < sorted.length && addressOrder(sorted[next]!.address) <= at) {
      const m = sorted[next++]!;
      if (addressOrder(m.address) === at) taken = true;
      place(m);
    }
    if (!taken) {
      const g = gap();
      g.emptyCount++;
      g.emptyAddress ??= { group: a.group, station: a.station };
    }
  }
  const rows = last().rows;
  const end = rows[rows.length - 1];
  if (end?.type === "gap") {
    end.emptyCount = 0;
    delete end.emptyAddress;
    if (end.damperCount === 0 && end.ioCount === 0) rows.pop();
  }
  return sections;
}

/** A key that changes only when the section structure does. */
export const sectionsKey = (sections: Section[]): string =>
  sections
    .map(
      (s) =>
        s.type +
        ":" +
        s.rows
          .map((r) =>
            r.type === "module"
              ? r.id
              : `${r.emptyCount}/${r.damperCount}/${r.ioCount}/${r.emptyAddress ? addressOrder(r.emptyAddress) : ""}`,
          )
          .join(","),
    )
    .join(";");
