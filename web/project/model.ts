import {
  inputActionOptions,
  isDamperModel,
  isIoModel,
  moduleModels,
  noFunctionOption,
  outputActionOptions,
  type ActionChoice,
  type DamperModelKey,
  type IoModelKey,
  type ModelKey,
  type Translate,
  type Weekday,
} from "../catalogue";
import { formatAddress, type PartialAddress } from "../client/address";

// The records of a damper-control project, the defaults and names that new records get, and the
// figures of the project summary. Records are plain JSON values: they are replaced, never changed
// in place.

/** A module's bus address while it is edited: either part may still be missing. */
export type ModuleAddress = PartialAddress;

export interface Do4Settings {
  fire: boolean;
  functionTest: boolean;
  nightMode: boolean;
  sumAlarm: boolean;
}

export type ProjectLanguage = "English" | "Swedish";

export interface ProjectSettings {
  projectName: string;
  /** Seconds, 0 (off) or 10 to 60; absent while the field is empty. */
  watchdogTimeout?: number;
  pin: string;
  language: ProjectLanguage;
  do4: Do4Settings;
}

export type FunctionTestSettings =
  | { option: "weekly_schedule"; selectedDays: Weekday[]; selectedTime: string }
  | { option: "modbus_input"; selectedDays?: Weekday[]; selectedTime?: string };

export interface FireCell {
  id: number;
  name: string;
  functionTestSettings: FunctionTestSettings;
}

export interface ModulePoint {
  id: string;
  name: string;
  enabled: boolean;
}

export const inputActions = [
  "Standby Input",
  "Fire Alarm Input",
  "Damper Function Test Input",
  "Damper Close Input",
  "Damper Open Input",
  "Reset Detector Input",
  "Damper Error Input",
  "Force Open Input",
  "Detector Normal Operation Input",
  "",
] as const;

export const outputActions = [
  "Standby Output",
  "Fire Alarm Output",
  "Damper Function Test Output",
  "Damper Close Output",
  "Damper All Closed Output",
  "Damper Open Output",
  "Damper All Open Output",
  "Detector Service Output",
  "Damper Error Output",
  "Detector Error Output",
  "Force Open Output",
  "Communication Error Output",
  "",
] as const;

export type InputAction = (typeof inputActions)[number];
export type OutputAction = (typeof outputActions)[number];

/** A named input function (the empty text, no function, is none). */
export const isInputAction = (action: string): action is InputAction =>
  action !== "" && (inputActions as readonly string[]).includes(action);
/** A named output function (the empty text, no function, is none). */
export const isOutputAction = (action: string): action is OutputAction =>
  action !== "" && (outputActions as readonly string[]).includes(action);

interface ConnectionBase {
  id: string;
  /** 1-based number of the connection within its kind. */
  position: number;
  name: string;
  associatedFirecellIds: number[];
}

export interface InputConnection extends ConnectionBase {
  type: "input";
  inputParameter: number;
  inputBit: number;
  action: InputAction;
}

export interface OutputConnection extends ConnectionBase {
  type: "output" | "relay";
  outputParameter: number;
  outputBit: number;
  action: OutputAction;
}

export interface SelectableConnection extends ConnectionBase {
  type: "selectable";
  inputParameter: number;
  inputBit: number;
  outputParameter: number;
  outputBit: number;
  action: InputAction | OutputAction;
}

export type IoConnection = InputConnection | OutputConnection | SelectableConnection;
export type IoConnectionType = IoConnection["type"];

interface ModuleBase {
  id: string;
  address: ModuleAddress;
}

export interface DamperModule extends ModuleBase {
  type: "Damper";
  deviceType: DamperModelKey;
  dampers: ModulePoint[];
  alarm: ModulePoint;
  associatedFirecells: number[];
}

export interface IoModule extends ModuleBase {
  type: "IO";
  deviceType: IoModelKey;
  connections: IoConnection[];
}

/** An I/O module whose model is still open: the candidate models. */
export interface UnknownIoModule extends ModuleBase {
  type: "unknownIo";
  deviceType: IoModelKey[];
  connections: IoConnection[];
}

export type ProjectModule = DamperModule | IoModule | UnknownIoModule;

export interface Project {
  modules: ProjectModule[];
  fireCells: FireCell[];
  settings: ProjectSettings;
}

/** A problem that `validateProject` found: the area, a translation key, and the settings field or the element to focus. */
export interface ValidationIssue {
  type: "ProjectSettings" | "Modules" | "FireCell" | "IO" | "Address" | "ModuleType" | "Damper" | "Alarm";
  message: string;
  field?: "Name" | "PIN" | "Watchdog";
  childIdToFocus?: string;
}

/** The PIN of a new blank project, and of a project file that has none. */
export const defaultPin = "0000";

export function emptyProject(): Project {
  return {
    modules: [],
    fireCells: [],
    settings: {
      projectName: "",
      watchdogTimeout: 30,
      pin: defaultPin,
      language: "Swedish",
      do4: { fire: false, functionTest: false, nightMode: false, sumAlarm: false },
    },
  };
}

const hexByte = Array.from({ length: 256 }, (_, x) => x.toString(16).padStart(2, "0"));
// Random bytes drawn a few kilobytes at a time: a project of a full bus takes well over a thousand ids.
const pool = new Uint8Array(4096);
let poolUsed = pool.length;

/** A random version-4 UUID. Made from the random source directly: it is there outside secure contexts too. */
export function newUuid(): string {
  if (poolUsed + 16 > pool.length) {
    crypto.getRandomValues(pool);
    poolUsed = 0;
  }
  const at = poolUsed;
  poolUsed += 16;
  const h = (i: number) => hexByte[pool[at + i]!]!;
  const version = hexByte[(pool[at + 6]! & 0x0f) | 0x40]!;
  const variant = hexByte[(pool[at + 8]! & 0x3f) | 0x80]!;
  return (
    h(0) +
    h(1) +
    h(2) +
    h(3) +
    "-" +
    h(4) +
    h(5) +
    "-" +
    version +
    h(7) +
    "-" +
    variant +
    h(9) +
    "-" +
    h(10) +
    h(11) +
    h(12) +
    h(13) +
    h(14) +
    h(15)
  );
}

export function damperDefaultName(address: ModuleAddress, index: number, t: Translate): string {
  return `${formatAddress(address)} ${t("component.damper.one")} ${index + 1}`;
}

export function alarmDefaultName(address: ModuleAddress, t: Translate): string {
  return `${formatAddress(address)} ${t("component.alarm.one")}`;
}

export function connectionDefaultName(
  address: ModuleAddress,
  t: Translate,
  action: string,
  type: IoConnectionType,
  position: number,
): string {
  if (action === "") return "";
  const kind = type === "selectable" ? (isInputAction(action) ? "input" : "output") : type;
  return `${formatAddress(address)} ${t("component.io." + kind)} ${position}`;
}

export function connectionLabel(type: IoConnectionType, position: number, t: Translate): string {
  return `${t("velmora_configurator.io_connections." + type)} #${position}`;
}

// The choices of each connection type, per translation function: a module's list of connections
// asks for the same few over and over. Shared lists, not to be changed.
const actionChoices = new WeakMap<Translate, Map<IoConnectionType, readonly ActionChoice[]>>();

export function connectionActionOptions(type: IoConnectionType, t: Translate): readonly ActionChoice[] {
  let byType = actionChoices.get(t);
  if (!byType) actionChoices.set(t, (byType = new Map()));
  let choices = byType.get(type);
  if (!choices) {
    const options =
      type === "input"
        ? [...inputActionOptions, noFunctionOption]
        : type === "selectable"
          ? [...outputActionOptions, ...inputActionOptions, noFunctionOption]
          : [...outputActionOptions, noFunctionOption];
    byType.set(type, (choices = options.map((o) => ({ ...o, label: t(o.label) }))));
  }
  return choices;
}

/** The connections of a new I/O module: relays, outputs, inputs, then selectables, all without function. */
export function defaultConnections(key: IoModelKey): IoConnection[] {
  const io = moduleModels[key].io;
  const count = (n: number | undefined) => Array.from({ length: n ?? 0 }, (_, i) => i);
  const base = (i: number) => ({ id: newUuid(), position: i + 1, name: "", associatedFirecellIds: [] as number[] });
  return [
    ...count(io?.relays).map((i): IoConnection => ({ ...base(i), type: "relay", outputParameter: 8, outputBit: i + 4, action: "" })),
    ...count(io?.outputs).map((i): IoConnection => ({ ...base(i), type: "output", outputParameter: 8, outputBit: i, action: "" })),
    ...count(io?.inputs).map((i): IoConnection => ({ ...base(i), type: "input", inputParameter: 9, inputBit: i, action: "" })),
    ...count(io?.selectable).map((i): IoConnection => {
      const [inputParameter, outputParameter] = key === "IOC" ? [11 - Math.floor(i / 16), 11 - Math.floor(i / 16)] : [9, 8];
      return { ...base(i), type: "selectable", inputParameter, inputBit: i % 16, outputParameter, outputBit: i % 16, action: "" };
    }),
  ];
}

/** A new module of a damper or I/O model at the address; damper modules belong to the fire cells given. */
export function newModule(
  key: ModelKey,
  address: ModuleAddress,
  fireCells: readonly number[] = [1],
  t: Translate,
): DamperModule | IoModule {
  if (isDamperModel(key)) {
    const count = key === "DMA-1_004" ? 1 : 2;
    return {
      id: newUuid(),
      type: "Damper",
      address: { ...address },
      deviceType: key,
      dampers: Array.from({ length: count }, (_, i) => ({ id: newUuid(), name: damperDefaultName(address, i, t), enabled: true })),
      alarm: { id: newUuid(), name: "", enabled: false },
      associatedFirecells: [...fireCells],
    };
  }
  if (isIoModel(key)) return { id: newUuid(), type: "IO", address: { ...address }, deviceType: key, connections: defaultConnections(key) };
  throw new Error("Unhandled case: " + key);
}

export interface ProjectStatistics {
  alarms: number;
  dampers: number;
  damperModulesCount: Record<string, number>;
  ioModulesCount: Record<string, number>;
  damperModulesLength: number;
  ioModulesLength: number;
  firecells: number;
}

/** The figures of the project summary. */
export function projectStatistics(modules: readonly ProjectModule[]): ProjectStatistics {
  const stats: ProjectStatistics = {
    alarms: 0,
    dampers: 0,
    damperModulesCount: {},
    ioModulesCount: {},
    damperModulesLength: 0,
    ioModulesLength: 0,
    firecells: 0,
  };
  const cells = new Set<number>();
  for (const m of modules) {
    if (m.type === "Damper") {
      stats.damperModulesLength++;
      stats.damperModulesCount[m.deviceType] = (stats.damperModulesCount[m.deviceType] ?? 0) + 1;
      if (m.alarm.enabled) stats.alarms++;
      stats.dampers += m.dampers.filter((d) => d.enabled).length;
      m.associatedFirecells.forEach((c) => cells.add(c));
    } else {
      const key = m.type === "IO" ? m.deviceType : "unknown";
      stats.ioModulesLength++;
      stats.ioModulesCount[key] = (stats.ioModulesCount[key] ?? 0) + 1;
    }
  }
  stats.firecells = cells.size;
  return stats;
}
