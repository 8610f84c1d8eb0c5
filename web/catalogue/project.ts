import { moduleModels, type ModelKey } from "./models";

// The constants of a damper-control project that live beside the catalogue: limits, addresses,
// weekday bits and the choice lists of the project editor. Labels are translation keys unless a
// list says otherwise.

export const maxProjectModules = 236;

/** Project texts (such as the project name): printable ASCII and the Swedish letters Å Ä Ö å ä ö. */
export const projectTextPattern = /^[\x20-\x7EÅÄÖåäö]+$/;
/** The watchdog time in seconds: "0" (off) or 10 to 60 without leading zeros. */
export const watchdogPattern = /^(0|[1-5]\d|60)$/;
export const pinPattern = /^[0-9]{4}$/;

const range = (first: number, last: number) => Array.from({ length: last - first + 1 }, (_, i) => first + i);

export const projectGroups: readonly number[] = [0, 61, 62, 63];
export const projectStations: readonly number[] = range(1, 59);

export interface ProjectAddress {
  group: number;
  station: number;
}

/** Every address a project module may take: group by group, stations ascending. */
export const projectAddresses: readonly ProjectAddress[] = projectGroups.flatMap((group) =>
  projectStations.map((station) => ({ group, station })),
);

export const projectDamperModelKeys = ["DMA-1_004", "DMA-0_004"] as const satisfies readonly ModelKey[];
export const projectIoModelKeys = ["IOA", "IOC", "IOB", "IOD"] as const satisfies readonly ModelKey[];
export const projectModelKeys = [...projectDamperModelKeys, ...projectIoModelKeys] as const;

export type ProjectDamperModelKey = (typeof projectDamperModelKeys)[number];
export type ProjectModelKey = (typeof projectModelKeys)[number];

export const isProjectModel = (key: string): key is ProjectModelKey => (projectModelKeys as readonly string[]).includes(key);

export const weekdayNames = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"] as const;
export type Weekday = (typeof weekdayNames)[number];

export interface WeekdayEntry {
  name: Weekday;
  bit: number;
  label: string;
}

/** The seven days, Monday first, with their bits in the central unit's schedule. */
export const weekdays: readonly WeekdayEntry[] = weekdayNames.map((name, i) => ({
  name,
  bit: 1 << i,
  label: `common.day.${name}`,
}));

export const defaultFunctionTest = {
  option: "weekly_schedule",
  selectedDays: ["monday", "wednesday", "friday", "sunday"],
  selectedTime: "12:00",
} as const satisfies { option: "weekly_schedule"; selectedDays: readonly Weekday[]; selectedTime: string };

export const ioConnectionKinds = ["selectable", "input", "output", "relay"] as const;

export interface Choice<V extends string = string> {
  label: string;
  value: V;
}

export interface ActionChoice extends Choice {
  type: "input" | "output" | "";
}

/** The damper models a project offers; the label is the model's display name, not a key. */
export const damperModelOptions: readonly Choice<ProjectDamperModelKey>[] = projectDamperModelKeys.map((key) => ({
  label: moduleModels[key].dispName,
  value: key,
}));

/**
 * The I/O models to offer, in the list's order: the released ones, or all of them when the window
 * allows unreleased models. The label is the model's display name.
 */
export function ioModelOptions(allowUnreleased: boolean, list: readonly ModelKey[] = projectIoModelKeys): Choice<ModelKey>[] {
  return list
    .filter((key) => allowUnreleased || moduleModels[key].isReleased)
    .map((key) => ({ label: moduleModels[key].dispName, value: key }));
}

export const moduleTabs: readonly Choice<"all" | "damperModules" | "ioModules">[] = [
  { label: "velmora_configurator.tab.all", value: "all" },
  { label: "velmora_configurator.tab.damper", value: "damperModules" },
  { label: "velmora_configurator.tab.io", value: "ioModules" },
];

export const damperTableHeaders: readonly string[] = [
  "velmora_configurator.header.damper.address",
  "velmora_configurator.header.damper.product",
  "velmora_configurator.header.damper.name",
  "velmora_configurator.header.damper.alarm",
  "component.firecell.one",
];

export const ioTableHeaders: readonly string[] = [
  "velmora_configurator.header.io.address",
  "velmora_configurator.header.io.product",
  "velmora_configurator.header.io.io",
];

export const languageOptions: readonly Choice<"Swedish" | "English">[] = [
  { label: "common.language.swedish", value: "Swedish" },
  { label: "common.language.english", value: "English" },
];

export const functionTestOptions: readonly Choice<"modbus_input" | "weekly_schedule">[] = [
  { label: "velmora_configurator.function_test_settings_cfg.use_modbus_digital_input", value: "modbus_input" },
  { label: "velmora_configurator.function_test_settings_cfg.use_weekly_schedule", value: "weekly_schedule" },
];

export const inputActionOptions: readonly ActionChoice[] = [
  { label: "velmora_configurator.input_action", value: "Fire Alarm Input", type: "input" },
];
export const outputActionOptions: readonly ActionChoice[] = [
  { label: "velmora_configurator.output_action", value: "Fire Alarm Output", type: "output" },
];
export const allActionOptions: readonly ActionChoice[] = [...outputActionOptions, ...inputActionOptions];
export const noFunctionOption: ActionChoice = { label: "velmora_configurator.no_function", value: "", type: "" };
