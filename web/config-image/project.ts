import {
  damperCount,
  defaultFunctionTest,
  isDamperModel,
  isProjectModel,
  projectModelKeys,
  weekdayNames,
  type IoModelKey,
  type ProjectModelKey,
  type Translate,
} from "../catalogue";
import { compareAddresses, formatAddress } from "../client/address";
import { dataPointsAt } from "../datapoints";
import {
  alarmDefaultName,
  damperDefaultName,
  defaultConnections,
  newUuid,
  type DamperModule,
  type FireCell,
  type IoConnection,
  type ModuleAddress,
  type ModulePoint,
  type Project,
  type ProjectModule,
} from "../project";
import type { ComListStructure, DamperAlarmPointStruct, DecodedConfig, IoStruct, VaduAddr } from "./decode";
import { twoDigits } from "../util/twoDigits";

// A decoded configuration image as a project. What cannot be placed is reported as translated
// notes (key velmora_configurator.parse_error.<name>); the project is always made.

export type NoteName =
  | "local_function_test"
  | "invalid_function_test"
  | "product_unknown"
  | "no_module_guess"
  | "multiple_module_guesses"
  | "damper_in_missing_firecell"
  | "module_missing_in_com_list"
  | "inconsistent_alarm"
  | "inconsistent_alarm_name"
  | "inconsistent_damper"
  | "inconsistent_damper_name"
  | "unknown_io_parameter"
  | "conflicting_io_actions"
  | "conflicting_io_name"
  | "unsupported_io_structs"
  | "unsupported_io";

const unsupportedStructTypes = new Set([
  "damper_failure_output",
  "exercise_input",
  "exercise_output",
  "communication_failure_output",
  "move_ram",
]);

type Kind = "input" | "output" | "relay" | "io";
const kindOf = (name: string): Kind | undefined =>
  /^digitalInput\d+$/.test(name)
    ? "input"
    : /^digitalOutputRelay\d+$/.test(name)
      ? "relay"
      : /^digitalOutput\d+$/.test(name)
        ? "output"
        : /^digitalIo\d+$/.test(name)
          ? "io"
          : undefined;

/** Whether the model has a digital terminal at the record's parameter and exact mask that fits the record's direction. */
function modelFits(model: ProjectModelKey, record: IoStruct): boolean {
  const fitting: readonly Kind[] =
    record.type === "fire_input" || record.type === "exercise_input" ? ["input", "io"] : ["relay", "output", "io"];
  return dataPointsAt(record.parameter, model, record.bitmask).some((name) => {
    const kind = kindOf(name);
    return kind !== undefined && fitting.includes(kind);
  });
}

/** The module address of an address text, both parts absent for a text that is no bus address of a module. */
function moduleAddress(address: VaduAddr): ModuleAddress {
  return address.group <= 63 && address.station >= 1 && address.station <= 63 ? { ...address } : {};
}

/** Records carrying a mask stand for one record per set bit. */
function splitRecords(records: readonly ComListStructure[]): ComListStructure[] {
  return records.flatMap((r): ComListStructure[] => {
    if (r.type === "exercise" || r.type === "damper_alarm_point" || r.type === "move_ram") return [r];
    return Array.from({ length: 16 }, (_, bit) => 1 << bit)
      .filter((mask) => (r.bitmask & mask) !== 0)
      .map((bitmask) => ({ ...r, bitmask }));
  });
}

/** Notes that belong to an address: each key once, with the values of its first occurrence. */
class AddressNotes {
  private readonly byAddress = new Map<string, Map<NoteName, Record<string, unknown>>>();

  add(address: string, name: NoteName, values: Record<string, unknown> = {}) {
    const notes = this.byAddress.get(address) ?? new Map<NoteName, Record<string, unknown>>();
    if (!notes.has(name)) notes.set(name, { vaduAddr: address, ...values });
    this.byAddress.set(address, notes);
  }

  each(give: (name: NoteName, values: Record<string, unknown>) => void) {
    for (const notes of this.byAddress.values()) for (const [name, values] of notes) give(name, values);
  }
}

interface Candidate {
  text: string;
  address: ModuleAddress;
  model: ProjectModelKey | IoModelKey[];
}

/** Turns a decoded image into a project; each note is translated and given to `note`. */
export function projectFromConfig(config: DecodedConfig, t: Translate, note: (text: string) => void = () => {}): Project {
  const give = (name: NoteName, values: Record<string, unknown> = {}) => note(t("velmora_configurator.parse_error." + name, values));
  const simple = config.header.configType === "simple";
  const records = splitRecords(config.comlistStructures);

  const fireCells: FireCell[] = [];
  const localTimer: number[] = [];
  const invalidTest: number[] = [];
  for (const r of records) {
    if (r.type !== "exercise") continue;
    const days = r.weekdaysBitmap & 0x7f;
    const external = (r.weekdaysBitmap & 0x80) !== 0;
    const fallback = { ...defaultFunctionTest, selectedDays: [...defaultFunctionTest.selectedDays] };
    let functionTestSettings: FireCell["functionTestSettings"];
    if (days === 0 && !external) {
      functionTestSettings = fallback;
      localTimer.push(r.fireCell);
    } else if (external && days !== 0) {
      functionTestSettings = fallback;
      invalidTest.push(r.fireCell);
    } else if (external) {
      functionTestSettings = { ...fallback, option: "modbus_input" };
    } else {
      functionTestSettings = {
        option: "weekly_schedule",
        selectedDays: weekdayNames.filter((_, i) => (days & (1 << i)) !== 0),
        selectedTime: `${r.hour}:${twoDigits(r.min)}`,
      };
    }
    fireCells.push({ id: r.fireCell, name: r.name, functionTestSettings });
  }
  if (localTimer.length > 0) give("local_function_test", { firecells: localTimer.join(",") });
  if (invalidTest.length > 0) give("invalid_function_test", { firecells: invalidTest.join(",") });

  const byAddress = new Map<string, (IoStruct | DamperAlarmPointStruct)[]>();
  const addressOf = new Map<string, VaduAddr>();
  for (const r of records) {
    if (r.type === "exercise" || r.type === "move_ram") continue;
    const text = formatAddress(r.vaduAddr);
    const list = byAddress.get(text);
    if (list) list.push(r);
    else {
      byAddress.set(text, [r]);
      addressOf.set(text, r.vaduAddr);
    }
  }

  const candidates: Candidate[] = [];
  if (config.moduleTypes) {
    // An unknown key is noted once, however many modules have it.
    const unknown = new Set<string>();
    for (const { address, key } of config.moduleTypes) {
      if (isProjectModel(key)) {
        candidates.push({ text: formatAddress(address), address: { ...address }, model: key });
      } else if (!unknown.has(key)) {
        unknown.add(key);
        console.warn("Unsupported device type: " + key);
        give("product_unknown", { productName: key });
      }
    }
  } else {
    for (const [text, list] of byAddress) {
      let models: ProjectModelKey[] = [...projectModelKeys];
      for (const r of list) {
        if (r.type === "damper_alarm_point") {
          const dropsSingle = r.dapStruct.damper2 || (r.damper2Id !== "" && !simple);
          models = models.filter((m) => isDamperModel(m) && !(dropsSingle && m === "DMA-1_004"));
        } else {
          models = models.filter((m) => modelFits(m, r));
        }
      }
      if (models.length === 2 && models.includes("DMA-1_004") && models.includes("DMA-0_004")) models = ["DMA-1_004"];
      const address = moduleAddress(addressOf.get(text)!);
      if (models.length === 1) {
        candidates.push({ text, address, model: models[0]! });
      } else if (models.length === 0) {
        give("no_module_guess", { vaduAddr: text });
      } else {
        if (models.some(isDamperModel)) throw new Error("Damper module remains in candidateDeviceTypes");
        candidates.push({ text, address, model: models as IoModelKey[] });
        give("multiple_module_guesses", { vaduAddr: text });
      }
    }
  }

  const notes = new AddressNotes();
  const cellIds = new Set(fireCells.map((c) => c.id));
  const modules: ProjectModule[] = candidates.map((c) => {
    const list = byAddress.get(c.text) ?? [];
    if (typeof c.model === "string" && isDamperModel(c.model)) return damperModule(c, list, cellIds, notes, t);
    return ioModule(c, list, notes);
  });
  modules.sort((a, b) => compareAddresses(a.address, b.address));
  notes.each(give);

  const unsupported = [...new Set(records.map((r) => r.type).filter((type) => unsupportedStructTypes.has(type)))];
  if (unsupported.length > 0) give("unsupported_io_structs", { types: unsupported.join(", ") });
  if (config.logicTrees.length > 0) {
    console.warn("Config has logic tree");
    give("unsupported_io");
  }

  const { extraParameters: extra, header } = config;
  return {
    modules,
    fireCells,
    settings: {
      projectName: simple ? "" : header.projectName,
      watchdogTimeout: extra.watchdog,
      pin: header.pinCode.toString(16).padStart(4, "0"),
      language: extra.language,
      do4: { ...extra.do4Cfg },
    },
  };
}

/** Enabled when any record says so (a disagreement is noted; no records: disabled); then the first non-empty name, or the default. */
function readPoint(
  records: readonly DamperAlarmPointStruct[],
  enabledIn: (r: DamperAlarmPointStruct) => boolean,
  nameIn: (r: DamperAlarmPointStruct) => string,
  defaultName: () => string,
  onMixed: () => void,
  onNames: () => void,
): ModulePoint {
  const flags = records.map(enabledIn);
  const enabled = flags.length > 0 && flags.some(Boolean);
  if (enabled && !flags.every(Boolean)) onMixed();
  let name = "";
  if (enabled) {
    const names = [...new Set(records.map(nameIn).filter((n) => n !== ""))];
    if (names.length > 1) onNames();
    name = names[0] ?? defaultName();
  }
  return { id: newUuid(), name, enabled };
}

function damperModule(
  c: Candidate,
  list: readonly (IoStruct | DamperAlarmPointStruct)[],
  cellIds: ReadonlySet<number>,
  notes: AddressNotes,
  t: Translate,
): DamperModule {
  const model = c.model as DamperModule["deviceType"];
  const records = list.filter((r): r is DamperAlarmPointStruct => r.type === "damper_alarm_point");
  if (records.length === 0) {
    console.warn("No com list entry for " + c.text);
    notes.add(c.text, "module_missing_in_com_list");
  }
  const cells = records.map((r) => r.fireCell);
  const missing = cells.filter((id) => !cellIds.has(id));
  if (missing.length > 0) notes.add(c.text, "damper_in_missing_firecell", { fireCells: missing.join(", ") });

  const alarm = readPoint(
    records,
    (r) => r.dapStruct.alarm,
    (r) => r.alarmId,
    () => alarmDefaultName(c.address, t),
    () => notes.add(c.text, "inconsistent_alarm"),
    () => notes.add(c.text, "inconsistent_alarm_name"),
  );
  const dampers = Array.from({ length: damperCount(model) ?? 0 }, (_, i) =>
    readPoint(
      records,
      (r) => (i === 0 ? r.dapStruct.damper1 : r.dapStruct.damper2),
      (r) => (i === 0 ? r.damper1Id : r.damper2Id),
      () => damperDefaultName(c.address, i, t),
      () => notes.add(c.text, "inconsistent_damper"),
      () => notes.add(c.text, "inconsistent_damper_name"),
    ),
  );
  return {
    id: newUuid(),
    type: "Damper",
    address: c.address,
    deviceType: model,
    dampers,
    alarm,
    associatedFirecells: cells.filter((id) => cellIds.has(id)),
  };
}

function ioModule(c: Candidate, list: readonly (IoStruct | DamperAlarmPointStruct)[], notes: AddressNotes): ProjectModule {
  const unknown = typeof c.model !== "string";
  const connections: IoConnection[] = unknown ? [] : defaultConnections(c.model as IoModelKey);
  const bitOf = (mask: number) => Math.log2(mask);

  const apply = (r: IoStruct, input: boolean) => {
    const bit = bitOf(r.bitmask);
    let connection = connections.find((k) =>
      input
        ? (k.type === "input" || k.type === "selectable") && k.inputParameter === r.parameter && 1 << k.inputBit === r.bitmask
        : k.type !== "input" && k.outputParameter === r.parameter && 1 << k.outputBit === r.bitmask,
    );
    if (!connection && unknown) {
      const base = { id: newUuid(), name: "", associatedFirecellIds: [] as number[], action: "" as const };
      connection = input
        ? { ...base, type: "input", position: 16 * (r.parameter - 9) + bit + 1, inputParameter: r.parameter, inputBit: bit }
        : { ...base, type: "output", position: 16 * (r.parameter - 8) + bit + 1, outputParameter: r.parameter, outputBit: bit };
      connections.push(connection);
    }
    const direction = input ? "input" : "output";
    if (!connection) {
      console.warn(`No IO connection found for ${direction} struct in com list: ${JSON.stringify(r)}`);
      notes.add(c.text, "unknown_io_parameter");
      return;
    }
    const action = input ? "Fire Alarm Input" : "Fire Alarm Output";
    if (connection.action === "") {
      connection.action = action;
    } else if (connection.action !== action) {
      console.warn(`Different actions for one ${direction} IO module: ${JSON.stringify(r)}`);
      notes.add(c.text, "conflicting_io_actions");
      return;
    }
    if (connection.name === "") connection.name = r.id;
    else if (connection.name !== r.id) {
      console.warn(`Different names for an IO: ${JSON.stringify(r)}`);
      notes.add(c.text, "conflicting_io_name");
    }
    if (!connection.associatedFirecellIds.includes(r.fireCell)) connection.associatedFirecellIds.push(r.fireCell);
  };

  const io = list.filter((r): r is IoStruct => r.type !== "damper_alarm_point");
  io.filter((r) => r.type === "fire_input").forEach((r) => apply(r, true));
  io.filter((r) => r.type === "fire_output").forEach((r) => apply(r, false));

  return unknown
    ? { id: newUuid(), type: "unknownIo", address: c.address, deviceType: c.model as IoModelKey[], connections }
    : { id: newUuid(), type: "IO", address: c.address, deviceType: c.model as IoModelKey, connections };
}
