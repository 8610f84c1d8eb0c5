import { defaultFunctionTest, projectAddresses, weekdayNames } from "../catalogue";
import { defaultConnections, type FireCell, type IoConnection, type ModulePoint, type Project, type ProjectModule } from "../project";
import { random } from "../test/random";

// For the tests: seeded projects that the encoder takes, and what reading their image back gives.

/** Project texts, and now and then a character the image cannot hold. */
const letters = [..."abcXYZ 019 &<>\"'=/\\#;:.,-_ÅÄÖåäöé", "€", "😀"];

export function generateProject(seed: number): Project {
  const r = random(seed);
  const text = (max: number) => (r.chance(0.1) ? "" : Array.from({ length: 1 + r.int(max) }, () => r.pick(letters)).join(""));
  const point = (): ModulePoint => ({ id: crypto.randomUUID(), name: text(18), enabled: r.chance(0.6) });

  const cellIds = r.shuffle(Array.from({ length: 255 }, (_, i) => i + 1)).slice(0, r.int(6));
  const fireCells: FireCell[] = cellIds.map((id) => ({
    id,
    name: text(18),
    functionTestSettings: r.chance(0.3)
      ? r.chance(0.5)
        ? { option: "modbus_input" }
        : { option: "modbus_input", selectedDays: ["tuesday"], selectedTime: "7:30" }
      : {
          option: "weekly_schedule",
          selectedDays: weekdayNames.filter((_, i) => i === seed % 7 || r.chance(0.4)),
          selectedTime: `${r.int(24)}:${String(r.int(60)).padStart(2, "0")}`,
        },
  }));

  const addresses = r.shuffle(projectAddresses);
  const modules: ProjectModule[] = [];
  for (let i = r.int(7); i > 0; i--) {
    const key = r.pick(["DMA-1_004", "DMA-0_004"] as const);
    // Damper modules may name fire cells that the list lacks.
    const cells = r.shuffle([...cellIds, 200 + r.int(56)]).slice(0, 1 + r.int(3));
    modules.push({
      id: crypto.randomUUID(),
      type: "Damper",
      address: { ...addresses.pop()! },
      deviceType: key,
      dampers: Array.from({ length: key === "DMA-1_004" ? 1 : 2 }, point),
      alarm: point(),
      associatedFirecells: [...new Set(cells)],
    });
  }
  for (let i = r.int(4); i > 0; i--) {
    const key = r.pick(["IOA", "IOB", "IOC", "IOD"] as const);
    const at = key === "IOB" || key === "IOC" ? addresses.findIndex((a) => a.group === 0) : addresses.length - 1;
    const connections = defaultConnections(key).map((c): IoConnection => {
      const choices =
        c.type === "input"
          ? ["Fire Alarm Input"]
          : c.type === "selectable"
            ? ["Fire Alarm Input", "Fire Alarm Output"]
            : ["Fire Alarm Output"];
      const action = cellIds.length > 0 && r.chance(0.3) ? r.pick(choices) : "";
      const cells = action !== "" ? r.shuffle(cellIds).slice(0, 1 + r.int(cellIds.length)) : r.subset(cellIds);
      return { ...c, action, name: text(18), associatedFirecellIds: cells } as IoConnection;
    });
    modules.push({ id: crypto.randomUUID(), type: "IO", address: { ...addresses.splice(at, 1)[0]! }, deviceType: key, connections });
  }

  return {
    settings: {
      projectName: text(20),
      watchdogTimeout: r.int(61),
      pin: Array.from({ length: 4 }, () => r.int(10)).join(""),
      language: r.pick(["English", "Swedish"] as const),
      do4: { fire: r.chance(0.5), functionTest: r.chance(0.5), nightMode: r.chance(0.5), sumAlarm: r.chance(0.5) },
    },
    fireCells,
    modules: r.shuffle(modules),
  };
}

/** A text as the image holds it: 15 UTF-16 units, each code of 256 and above as "?". */
const stored = (text: string) =>
  text
    .slice(0, 15)
    .split("")
    .map((c) => (c.charCodeAt(0) < 256 ? c : "?"))
    .join("");

const withoutId = <T extends { id: string }>({ id: _, ...rest }: T) => rest;

/** The project that reading the project's image back gives, without the ids that reading makes up. */
export function readBack(project: Project) {
  const cellIds = new Set(project.fireCells.map((c) => c.id));
  const pointBack = (p: ModulePoint, fallback: string) => ({ name: p.enabled ? stored(p.name || fallback) : "", enabled: p.enabled });
  return {
    settings: { ...project.settings, projectName: stored(project.settings.projectName) },
    fireCells: project.fireCells.map((c) => ({
      ...c,
      name: stored(c.name),
      functionTestSettings:
        c.functionTestSettings.option === "modbus_input"
          ? { ...defaultFunctionTest, selectedDays: [...defaultFunctionTest.selectedDays], option: "modbus_input" }
          : c.functionTestSettings,
    })),
    modules: [...project.modules]
      .sort((a, b) => a.address.group! * 64 + a.address.station! - (b.address.group! * 64 + b.address.station!))
      .map((m) =>
        m.type === "Damper"
          ? {
              ...withoutId(m),
              dampers: m.dampers.map((d, i) => pointBack(d, `D${i + 1}`)),
              alarm: pointBack(m.alarm, "Alarm"),
              associatedFirecells: m.associatedFirecells.filter((id) => cellIds.has(id)),
            }
          : {
              ...withoutId(m),
              connections: m.connections.map((c) =>
                withoutId(c.action === "" ? { ...c, name: "", associatedFirecellIds: [] } : { ...c, name: stored(c.name) }),
              ),
            },
      ),
  };
}

/** A read project in the same form. */
export function withoutIds(project: Project) {
  return {
    ...project,
    modules: project.modules.map((m) =>
      m.type === "Damper"
        ? { ...withoutId(m), dampers: m.dampers.map(withoutId), alarm: withoutId(m.alarm) }
        : { ...withoutId(m), connections: m.connections.map(withoutId) },
    ),
  };
}
