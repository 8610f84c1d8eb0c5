/** A translation lookup: a key and its placeholder values give the text of the language in use. */
export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** Every module model the interface knows, in the order in which models are listed by kind. */
export const modelKeys = [
  "GTW",
  "CTR",
  "IOA",
  "IOB",
  "IOC",
  "IOD",
  "DMB-1",
  "DMB-2",
  "DMB-3",
  "DMA-0_004",
  "DMA-0_108",
  "DMA-0_109",
  "DMA-1_004",
  "DMA-1_015",
  "DMA-1_021",
  "DMA-1_022",
  "DMA-1_108",
  "DMA-1_109",
] as const;

export type ModelKey = (typeof modelKeys)[number];

export const damperModelKeys = [
  "DMB-1",
  "DMB-2",
  "DMB-3",
  "DMA-0_004",
  "DMA-0_108",
  "DMA-0_109",
  "DMA-1_004",
  "DMA-1_015",
  "DMA-1_021",
  "DMA-1_022",
  "DMA-1_108",
  "DMA-1_109",
] as const satisfies readonly ModelKey[];

export const ioModelKeys = ["IOA", "IOB", "IOC", "IOD"] as const satisfies readonly ModelKey[];

export type DamperModelKey = (typeof damperModelKeys)[number];
export type IoModelKey = (typeof ioModelKeys)[number];

export interface IoCounts {
  /** Connections that can be configured as input or as output. */
  selectable: number;
  inputs: number;
  outputs: number;
  relays: number;
}

export interface ModuleModel {
  dispName: string;
  /** The product number under which the maker's project editor knows the model. */
  velmoraEditorProductName: string;
  velmoraEditorHintText: string;
  /** Damper models: the English text, "{$SVE}" and the Swedish text. */
  velmoraEditorHelpText: string;
  io?: IoCounts;
  dampers?: number;
  isReleased: boolean;
  /** May a module of this model take an address in the groups 61 to 63? */
  highGroupsAllowed: boolean;
}

/** Joins the English and the Swedish help text of a damper model the way the project editor reads them. */
const helpText = (en: string, sv: string) => `${en}{$SVE}${sv}`;

const damper = (
  dispName: string,
  productName: string,
  dampers: number,
  hint: string,
  help: [string, string],
  isReleased = true,
): ModuleModel => ({
  dispName,
  velmoraEditorProductName: productName,
  velmoraEditorHintText: hint,
  velmoraEditorHelpText: helpText(...help),
  dampers,
  isReleased,
  highGroupsAllowed: true,
});

const io = (
  dispName: string,
  productName: string,
  counts: IoCounts,
  hint: string,
  help: string,
  highGroupsAllowed: boolean,
): ModuleModel => ({
  dispName,
  velmoraEditorProductName: productName,
  velmoraEditorHintText: hint,
  velmoraEditorHelpText: help,
  io: counts,
  isReleased: true,
  highGroupsAllowed,
});

const busUnit = (dispName: string): ModuleModel => ({
  dispName,
  velmoraEditorProductName: "",
  velmoraEditorHintText: "",
  velmoraEditorHelpText: "",
  isReleased: true,
  highGroupsAllowed: true,
});

/**
 * The catalogue. Its entries are in the order in which lookups by a field take the first match
 * (the damper modules first, the gateway, central unit and I/O modules last).
 */
export const moduleModels: Readonly<Record<ModelKey, ModuleModel>> = {
  "DMA-0_004": damper("Peva", "VD-0004", 2, "Damper module for two dampers", [
    "Controls two fire dampers with a smoke detector input.",
    "Styr två brandspjäll och har en ingång för rökdetektor.",
  ]),
  "DMA-0_108": damper("Peva 2AI", "VD-0108", 2, "Damper module for two dampers, two 0-10V inputs", [
    "Controls two fire dampers and reads two 0-10V analog inputs.",
    "Styr två brandspjäll och läser två analoga 0-10V-ingångar.",
  ]),
  "DMA-0_109": damper("Peva AI", "VD-0109", 2, "Damper module for two dampers, one 0-10V input", [
    "Controls two fire dampers and reads one 0-10V analog input.",
    "Styr två brandspjäll och läser en analog 0-10V-ingång.",
  ]),
  "DMA-1_004": damper("Orla", "VD-1004", 1, "Damper module for one damper", [
    "Controls one fire damper with a smoke detector input.",
    "Styr ett brandspjäll och har en ingång för rökdetektor.",
  ]),
  "DMA-1_015": damper("Orla T", "VD-1015", 1, "Damper module with timer", [
    "Controls one damper; a timer opens, closes or positions it and can drive the relay.",
    "Styr ett spjäll; en timer öppnar, stänger eller ställer in det och kan styra reläet.",
  ]),
  "DMA-1_021": damper("Orla P", "VD-1021", 1, "Damper module with pressure regulation", [
    "Regulates one damper to a pressure setpoint.",
    "Reglerar ett spjäll mot ett börvärde för tryck.",
  ]),
  "DMA-1_022": damper("Orla B", "VD-1022", 1, "Damper module with external button", [
    "Controls one fire damper and reports presses of an external button.",
    "Styr ett brandspjäll och rapporterar tryck på en extern knapp.",
  ]),
  "DMA-1_108": damper("Orla 2AI", "VD-1108", 1, "Damper module for one damper, two 0-10V inputs", [
    "Controls one fire damper and reads two 0-10V analog inputs.",
    "Styr ett brandspjäll och läser två analoga 0-10V-ingångar.",
  ]),
  "DMA-1_109": damper("Orla AI", "VD-1109", 1, "Damper module for one damper, one 0-10V input", [
    "Controls one fire damper and reads one 0-10V analog input.",
    "Styr ett brandspjäll och läser en analog 0-10V-ingång.",
  ]),
  "DMB-1": damper(
    "Orla Classic",
    "VD-B1",
    1,
    "Earlier damper module for one damper",
    ["Earlier damper module for one fire damper.", "Tidigare spjällmodul för ett brandspjäll."],
    false,
  ),
  "DMB-2": damper(
    "Peva Classic",
    "VD-B2",
    2,
    "Earlier damper module for two dampers",
    ["Earlier damper module for two fire dampers.", "Tidigare spjällmodul för två brandspjäll."],
    false,
  ),
  "DMB-3": damper(
    "Orla Classic S",
    "VD-B3",
    1,
    "Earlier damper module for one damper, third variant",
    ["Earlier damper module for one fire damper, third variant.", "Tidigare spjällmodul för ett brandspjäll, tredje varianten."],
    false,
  ),
  GTW: busUnit("Modbus Gateway"),
  CTR: busUnit("Velmora Central"),
  IOA: io(
    "IO-4",
    "VI-4",
    { selectable: 4, inputs: 0, outputs: 0, relays: 0 },
    "I/O module, 4 digital I/O",
    "Four terminals, each an input or an output.",
    true,
  ),
  IOB: io(
    "IO-14/7",
    "VI-147",
    { selectable: 0, inputs: 14, outputs: 7, relays: 0 },
    "I/O module, 14 inputs and 7 outputs",
    "Fourteen digital inputs and seven digital outputs.",
    false,
  ),
  IOC: io(
    "IO-64",
    "VI-64",
    { selectable: 64, inputs: 0, outputs: 0, relays: 0 },
    "I/O module, 64 digital I/O",
    "Sixty-four terminals, each an input or an output.",
    false,
  ),
  IOD: io(
    "IO-4R",
    "VI-44R",
    { selectable: 4, inputs: 0, outputs: 0, relays: 4 },
    "I/O module, 4 digital I/O and 4 relays",
    "Four terminals, each an input or an output, and four relay outputs.",
    true,
  ),
};

/** Combined display names of the damper-module families, for a module whose variant names no model. */
export const familyDisplayNames = { DMA: "Orla/Peva", DMB: "Orla/Peva Classic" } as const;

/** Display names of older device types that the bus knows and the catalogue does not hold. */
const legacyDisplayNames: Readonly<Record<string, string>> = {
  NPA: "Operator panel A",
  NPB: "Operator panel B",
  OUA: "Output unit A",
  OUB: "Output unit B",
  OUC: "Output unit C",
  IOH: "I/O unit H",
  IOJ: "I/O unit J",
  IOK: "I/O unit K",
};
/** Older device types shown by their own code. */
const legacyCodes = new Set(["DMC", "DMD", "IOE", "IOL", "PNA"]);

const isOneOf = <T extends string>(list: readonly T[], key: string): key is T => (list as readonly string[]).includes(key);

export const isDamperModel = (key: string): key is DamperModelKey => isOneOf(damperModelKeys, key);
export const isIoModel = (key: string): key is IoModelKey => isOneOf(ioModelKeys, key);

export const highGroupsAllowed = (key: ModelKey): boolean => moduleModels[key].highGroupsAllowed;

export const modelKeysWithPrefix = (text: string): ModelKey[] => modelKeys.filter((k) => k.startsWith(text));
export const firstModelKeyWithPrefix = (text: string): ModelKey | undefined => modelKeys.find((k) => k.startsWith(text));

export const damperCount = (key: ModelKey): number | undefined => moduleModels[key].dampers;

/** The numbers of a damper model's dampers; only damper models may be asked. */
export function damperNumbers(key: ModelKey): number[] {
  const count = damperCount(key);
  switch (count) {
    case 1:
      return [1];
    case 2:
      return [1, 2];
    default:
      throw new Error("Unhandled case: " + count);
  }
}

const present = (n: number | null | undefined): n is number => n !== undefined && n !== null;
const pad3 = (n: number) => String(n).padStart(3, "0");
/** An option is shown unless it is absent or one of the two standard options, 0 and 4. */
const shownOption = (option: number | null | undefined): option is number => present(option) && option !== 0 && option !== 4;

/** The short text of what a module reports: "DMA-1:021", "DMA-1", "IOB:108". */
export function deviceText(deviceType: string, variant?: number | null, option?: number | null): string {
  let text = deviceType;
  if (present(variant) && variant !== 0) text += "-" + variant;
  if (shownOption(option)) text += ":" + pad3(option);
  return text;
}

/** The display name of a module from the device type, variant and option that it reports. */
export function deviceDisplayName(
  deviceType: string | null | undefined,
  variant: number | null | undefined,
  option: number | null | undefined,
  t: Translate,
): string {
  if (!deviceType) return t("common.vadu.deviceDisplayName.unknownWitoutArticleId");
  const suffix = shownOption(option) ? " - " + pad3(option) : "";
  switch (deviceType) {
    case "GTW":
    case "GTV":
    case "CTR":
    case "IOA":
    case "IOB":
    case "IOC":
    case "IOD":
      return moduleModels[deviceType === "GTV" ? "GTW" : deviceType].dispName;
    case "DMB": {
      const key = variant === 3 ? "DMB-3" : variant === 2 ? "DMB-2" : variant === 0 ? "DMB-1" : undefined;
      return (key ? moduleModels[key].dispName : familyDisplayNames.DMB) + suffix;
    }
    case "DMA": {
      const key = variant === 1 ? firstModelKeyWithPrefix("DMA-1") : variant === 0 ? "DMA-0_004" : undefined;
      return (key ? moduleModels[key].dispName : familyDisplayNames.DMA) + suffix;
    }
  }
  if (legacyCodes.has(deviceType)) return deviceType;
  const legacy = legacyDisplayNames[deviceType];
  if (legacy !== undefined) return legacy;
  return t("common.vadu.deviceDisplayName.unknownWithDevice", { device: deviceText(deviceType, variant, option) });
}

/** The model keys to try for a module found on the bus, most specific first. */
export function candidateModelKeys(
  deviceType: string | null | undefined,
  variant: number | null | undefined,
  option: number | null | undefined,
): string[] {
  const keys: string[] = [];
  if (!deviceType) return keys;
  if (present(variant)) {
    if (present(option)) keys.push(`${deviceType}-${variant}_${pad3(option)}`);
    if (deviceType === "DMA") keys.push(`${deviceType}-${variant}_004`);
    keys.push(`${deviceType}-${variant}`);
  }
  keys.push(deviceType);
  return keys;
}
