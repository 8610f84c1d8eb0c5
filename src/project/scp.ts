import {
  defaultFunctionTest,
  isIoModel,
  moduleModels,
  projectDamperModelKeys,
  weekdays,
  type IoModelKey,
  type ModelKey,
  type Translate,
  type Weekday,
} from "../catalogue";
import { formatAddress } from "../client/address";
import { newFunctionTest } from "./changes";
import {
  defaultConnections,
  defaultPin,
  isInputAction,
  isOutputAction,
  newUuid,
  type DamperModule,
  type FireCell,
  type FunctionTestSettings,
  type IoConnection,
  type IoModule,
  type ModulePoint,
  type Project,
  type ProjectSettings,
} from "./model";
import { twoDigits } from "../util/twoDigits";

// The ".scp" project file: an XML document describing the central unit as a tree of components.
// Much of it is fixed descriptive content for the maker's own project editor; reading takes back
// only the settings, fire cells, damper modules and I/O connections.

// --- the document tree ---

/** An attribute; one without a value, or with an empty one unless `keepEmpty`, is not written. */
type Attr = readonly [name: string, value: string | undefined, keepEmpty?: boolean];
interface XmlNode {
  name: "VADU" | "File" | "Component";
  attrs: readonly Attr[];
  children: readonly XmlNode[];
}

const component = (attrs: readonly Attr[], children: readonly XmlNode[] = []): XmlNode => ({ name: "Component", attrs, children });

/** Characters XML 1.0 cannot carry, not even as character references. */
const notXmlChar = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;
export const xmlSafe = (text: string): string => text.replace(notXmlChar, "?");

/**
 * The document text: every element on a line of its own, indented by two blanks per level, and
 * empty elements in their short form. The serialiser escapes attribute values, line feeds and tabs
 * included, so that they read back unchanged.
 */
function serialise(root: XmlNode): string {
  const doc = document.implementation.createDocument(null, null, null);
  const build = (node: XmlNode, depth: number): Element => {
    const el = doc.createElementNS(null, node.name);
    for (const [name, value, keepEmpty] of node.attrs) {
      if (value !== undefined && (value !== "" || keepEmpty)) el.setAttribute(name, xmlSafe(value));
    }
    for (const child of node.children) {
      el.appendChild(doc.createTextNode("\n" + "  ".repeat(depth + 1)));
      el.appendChild(build(child, depth + 1));
    }
    if (node.children.length > 0) el.appendChild(doc.createTextNode("\n" + "  ".repeat(depth)));
    return el;
  };
  doc.appendChild(build(root, 0));
  return new XMLSerializer().serializeToString(doc);
}

// --- fixed content ---

type Row = readonly (string | undefined)[];
const rows = (names: readonly string[], table: readonly Row[]): XmlNode[] =>
  table.map((row) => component(names.map((name, i): Attr => [name, row[i]])));

const _ = undefined;

const functionList = rows(
  ["Type", "Name", "ComplementFunction", "InvertChildren", "Operation", "FirmwareFunction", "IoTypeName", "IconIndex"],
  [
    ["SetBit", "Standby Output", "Standby Input", _, _, _, _, "39"],
    ["GetBit", "Standby Input", "Standby Output", _, _, _, _, "44"],
    ["SetBit", "Fire Alarm Output", "Fire Alarm Input", _, _, _, _, "39"],
    ["GetBit", "Fire Alarm Input", "Fire Alarm Output", _, _, _, _, "44"],
    ["SetBit", "Damper Function Test Output", "Damper Function Test Input", _, _, _, _, "48"],
    ["GetBit", "Damper Function Test Input", "Damper Function Test Output", _, _, _, _, "45"],
    ["SetBit", "Damper Close Output", "Damper Close Input", _, _, _, _, "52"],
    ["SetBit", "Damper All Closed Output", "Damper Close Input", _, "AND", _, _, "52"],
    ["SetBit", "Damper Open Output", "Damper Open Input", "Yes", _, _, _, "52"],
    ["SetBit", "Damper All Open Output", "Damper Open Input", "Yes", "AND", _, _, "52"],
    ["GetBit", "Damper Close Input", "Damper Close Output", _, _, _, _, "51"],
    ["GetBit", "Damper Open Input", "Damper Open Output", "Yes", _, _, _, "51"],
    ["SetBit", "Detector Service Output", "Detector Service Input", _, _, _, _, "54"],
    ["GetBit", "Detector Service Input", "Detector Service Output", _, _, "Yes", _, "64"],
    ["SetBit", "Reset Detector Output", "Reset Detector Input", _, _, "Yes", _, "65"],
    ["GetBit", "Reset Detector Input", "Reset Detector Output", _, _, _, _, "53"],
    ["SetWord", "Set Damper Position", "Get Damper Position", _, _, _, _, "81"],
    ["GetWord", "Get Damper Position", "Set Damper Position", _, _, _, _, "82"],
    ["SetBit", "Damper Error Output", "Damper Error Input", _, _, _, _, "49"],
    ["GetBit", "Damper Error Input", "Damper Error Output", _, _, _, _, "46"],
    ["SetBit", "Detector Error Output", "Detector Error Input", _, _, _, _, "49"],
    ["SetBit", "Detector Normal Operation Input", "Detector Normal Operation Output", _, _, _, _, "49"],
    ["GetBit", "Detector Error Input", "Detector Error Output", _, _, "Yes", _, "46"],
    ["SetBit", "Force Open Output", "Force Open Input", _, _, _, _, "52"],
    ["GetBit", "Force Open Input", "Force Open Output", _, _, _, _, "51"],
    ["GetBit", "Detector Fire Alarm Input", "Detector Fire Alarm Output", _, _, "Yes", _, "46"],
    ["SetBit", "Communication Error Output", "Communication Error Input", _, _, _, _, "55"],
    ["SetBit", "Communication Error Input", "Communication Error Output", _, _, "Yes", _, "62"],
    ["WordOrLogic", "OR WORD", _, _, _, _, "Word", "90"],
    ["WordOrLogic", "AND WORD", _, _, _, _, "Word", "87"],
    ["BitOrLogic", "OR", _, _, _, _, "Bit", "73"],
    ["BitOrLogic", "AND", _, _, _, _, "Bit", "74"],
  ],
);

const centralIo = rows(
  ["Type", "Action", "BitNumber", "Description", "FirmwareFunction", "Name", "Parameter"],
  [
    ["VADU_OutputBit", "Damper Error Output", "1", "Digital output 1", _, "OUT1", "56"],
    ["VADU_OutputBit", "Fire Alarm Output", "2", "Digital output 2", "Yes", "OUT2", "56"],
    ["VADU_OutputBit", "Detector Service Output", "3", "Digital output 3", _, "OUT3", "56"],
    ["VADU_OutputBit", _, "4", "Digital output 4", _, "OUT4", "56"],
    ["VADU_InputBit", "Fire Alarm Input", "1", "Digital Input 1", _, "IN1", "57"],
    ["VADU_InputBit", _, "2", "Digital Input 2", _, "Fire Alarm Input Reset", "57"],
    ["VADU_InputBit", _, "3", "Digital Input 3", _, "Night Mode Input", "57"],
    ["VADU_InputBit", _, "4", "Digital Input 4", _, "Functional Test Input", "57"],
  ],
);

const points = ["Type", "Action", "BitNumber", "Parameter"];
const damperPoints = rows(points, [
  ["VADU_InputBit", "Damper Close Input", "9", "32"],
  ["VADU_InputBit", "Damper Open Input", "10", "32"],
  ["VADU_InputBit", "Damper Error Input", "4", "32"],
  ["VADU_OutputBit", "Damper Function Test Output", "5", "44"],
  ["VADU_InputBit", "Damper Function Test Input", "5", "32"],
]);
const detectorPoints = rows(points, [
  ["VADU_InputBit", "Detector Fire Alarm Input", "14", "32"],
  ["VADU_InputBit", "Detector Error Input", "16", "32"],
  ["VADU_InputBit", "Detector Service Input", "15", "32"],
  ["VADU_OutputBit", "Reset Detector Output", "3", "44"],
  ["VADU_InputBit", "Detector Normal Operation Input", "13", "32"],
]);
const moduleFixedPoints = rows(points, [
  ["VADU_OutputBit", "Damper Close Output", "4", "44"],
  ["VADU_OutputBit", "Force Open Output", "1", "44"],
  ["VADU_InputBit", "Standby Input", "1", "32"],
  ["VADU_InputBit", "Fire Alarm Input", "2", "32"],
  ["VADU_OutputBit", "Fire Alarm Output", "2", "44"],
  ["VADU_CommunicationErrorInput", "Communication Error Input", "2", "128"],
]);

/** The central unit's product number in the maker's numbering. */
export const centralProductName = "VC-6000";
export const defaultCentralIp = "192.168.0.234";

// --- function-test times ---

const hourFraction = 0.0416666666666667;
const minuteFraction = 0.000694444444444;

/**
 * A time of day "H:MM" as the fraction of a day the file holds. Written with `String`, which gives
 * the shortest text that reads back as the same double; no time of day is small enough for an exponent.
 */
export function timeToDayFraction(time: string): string {
  const [, h, m] = /^(\d{1,2}):(\d{2})$/.exec(time) ?? ["", "12", "00"];
  return String(Number(h) * hourFraction + Number(m) * minuteFraction);
}

export function dayFractionToTime(fraction: number): string {
  const minutes = Math.floor(fraction / minuteFraction + 0.5);
  return `${twoDigits(Math.floor(minutes / 60))}:${twoDigits(minutes % 60)}`;
}

/** The part of a two-language catalogue text before the Swedish marker. */
export const firstLanguageText = (text: string): string => text.split("{$SVE}")[0]!;

// --- writing ---

const ref = (fireCells: readonly number[]) =>
  fireCells.map((id) =>
    component([
      ["Type", "Reference"],
      ["TargetID", String(id)],
    ]),
  );
const placeholder = (name: string): Attr => ["NameIsPlaceholder", name === "" ? "Yes" : "No"];

function functionTestAttrs(settings: FunctionTestSettings): Attr[] {
  if (settings.option === "modbus_input") return [["DamperFunctionTest.Input", "Yes"]];
  const days: readonly Weekday[] = settings.selectedDays ?? defaultFunctionTest.selectedDays;
  const sum = weekdays.filter((d) => days.includes(d.name)).reduce((s, d) => s + d.bit, 0);
  return [
    ["DamperFunctionTest.Time", timeToDayFraction(settings.selectedTime ?? "12:00")],
    ["DamperFunctionTest.Weekdays", String(sum)],
  ];
}

const addressAttrs = (m: DamperModule | IoModule): Attr[] => [
  ["StationAddress", m.address.station?.toString()],
  ["GroupAddress", m.address.group?.toString()],
];

function damperModuleNode(m: DamperModule): XmlNode {
  const model = moduleModels[m.deviceType];
  const damper = (d: ModulePoint, n: number) =>
    component(
      [
        ["Type", "Damper"],
        ["Description", "Damper without regulation"],
        ["Name", d.name || "Damper " + n],
        ["Enabled", d.enabled ? undefined : "No"],
        ["UnitID", "D" + n],
      ],
      damperPoints,
    );
  const detector = component(
    [
      ["Type", "VelmoraDetector"],
      ["Description", "Velmora Detector"],
      ["Name", m.alarm.name || "Detector"],
      ["Enabled", m.alarm.enabled ? undefined : "No"],
      ["UnitID", "VD1"],
    ],
    detectorPoints,
  );
  return component(
    [
      ["Type", "DamperModule"],
      ["ChildLocks", "lkDelete,lkPosition,lkDrop,lkOperations,lkFunctions,lkCheckMarks"],
      ["Description", "", true],
      ["Help", model.velmoraEditorHelpText],
      ["Hint", model.velmoraEditorHintText],
      ["ID", m.id],
      ["Name", model.dispName],
      ["ProductName", model.velmoraEditorProductName],
      ...addressAttrs(m),
    ],
    [...m.dampers.map((d, i) => damper(d, i + 1)), detector, ...moduleFixedPoints],
  );
}

/** The output and the input component of a terminal that serves either way (IOA, IOD). */
function selectableNodes(connections: readonly IoConnection[]): XmlNode[] {
  const side = (c: IoConnection, output: boolean) => {
    const serves = c.action === "" || (output ? isOutputAction(c.action) : isInputAction(c.action));
    const p = c.position;
    return component(
      [
        ["Name", c.name || (output ? "OUT" : "IN") + p],
        placeholder(c.name),
        ["Description", (output ? "Digital output " : "Digital input ") + p],
        ["Action", serves ? c.action : ""],
        ["Type", output ? "VADU_OutputBit" : "VADU_InputBit"],
        ["Parameter", output ? "8" : "9"],
        ["BitNumber", String(p)],
      ],
      serves ? ref(c.associatedFirecellIds) : [],
    );
  };
  return [...connections.map((c) => side(c, true)), ...connections.map((c) => side(c, false))];
}

function connectionNodes(key: IoModelKey, connections: readonly IoConnection[]): XmlNode[] {
  switch (key) {
    case "IOC": {
      const nodes = connections.map((c) => {
        const p = c.position;
        return component(
          [
            ["Name", c.name || "IO" + p],
            placeholder(c.name),
            ["Description", "Digital I/O " + p],
            ["Action", c.action, true],
            ["Type", isInputAction(c.action) ? "VADU_InputBit" : "VADU_OutputBit"],
            ["Parameter", String(11 - Math.floor((p - 1) / 16))],
            ["BitNumber", String(1 + ((p - 1) % 16))],
            ["Bidirectional", "Yes"],
          ],
          ref(c.associatedFirecellIds),
        );
      });
      const folders: XmlNode[] = [];
      for (let i = 0; i < nodes.length; i += 8) {
        const group = connections.slice(i, i + 8);
        const name = `I/O ${group[0]!.position}-${group.at(-1)!.position}`;
        folders.push(
          component(
            [
              ["Name", name],
              ["Type", "Folder"],
            ],
            nodes.slice(i, i + 8),
          ),
        );
      }
      return folders;
    }
    case "IOB":
      return connections.map((c) => {
        const input = c.type === "input";
        const p = c.position;
        return component(
          [
            ["Name", c.name || (input ? "IN" : "OUT") + p],
            placeholder(c.name),
            ["Description", (input ? "Digital input " : "Digital output ") + p],
            ["Action", c.action],
            ["Type", input ? "VADU_InputBit" : "VADU_OutputBit"],
            ["Parameter", input ? "9" : "8"],
            ["BitNumber", String(p)],
          ],
          ref(c.associatedFirecellIds),
        );
      });
    case "IOA":
    case "IOD": {
      const relays = connections
        .filter((c) => c.type === "relay")
        .map((c) =>
          component(
            [
              ["Name", c.name || "RELAY" + c.position],
              placeholder(c.name),
              ["Description", "Relay output " + c.position],
              ["Action", c.action],
              ["Type", "VADU_OutputBit"],
              ["Parameter", "8"],
              ["BitNumber", String(c.position + 4)],
            ],
            ref(c.associatedFirecellIds),
          ),
        );
      return [...relays, ...selectableNodes(connections.filter((c) => c.type === "selectable"))];
    }
  }
}

function ioModuleNode(m: IoModule, number: number): XmlNode {
  const model = moduleModels[m.deviceType];
  return component(
    [
      ["Type", "IOModule"],
      ["Name", model.dispName],
      ["ID", m.id],
      ["Description", model.velmoraEditorHelpText],
      ["Hint", model.velmoraEditorHintText],
      ["ProductName", model.velmoraEditorProductName],
      ...addressAttrs(m),
    ],
    [
      ...connectionNodes(m.deviceType, m.connections),
      component([
        ["Type", "VADU_CommunicationErrorInput"],
        ["Action", "Communication Error Input"],
        ["BitNumber", String(number)],
        ["ID", newUuid()],
        ["Parameter", "128"],
      ]),
    ],
  );
}

/**
 * The ".scp" text of a project that passed `validateProject`. `centralIp` is the central unit's
 * address when the editor is connected through it.
 */
export function exportScp(project: Project, centralIp?: string): string {
  const { settings, modules } = project;
  const damperModules = modules.filter((m): m is DamperModule => m.type === "Damper");
  const ioModules = modules.filter((m): m is IoModule => m.type === "IO");
  const central = moduleModels.CTR.dispName;
  const fireCells = project.fireCells
    .map((cell) => ({ cell, members: damperModules.filter((m) => m.associatedFirecells.includes(cell.id)) }))
    .filter(({ members }) => members.length > 0)
    .map(({ cell, members }) =>
      component(
        [["Type", "FireCell"], ["ID", String(cell.id)], ["Name", "Fire Cell " + cell.id], ...functionTestAttrs(cell.functionTestSettings)],
        members.map(damperModuleNode),
      ),
    );
  const flag = (on: boolean): string | undefined => (on ? "True" : undefined);

  const ctr = component(
    [
      ["Type", "VC_CTR"],
      ["Description", central + " Central Unit"],
      ["Help", "This is the Velmora System Controller"],
      ["Hint", central + " Central Unit"],
      ["PinCode", settings.pin],
      ["Language", settings.language],
      ["Name", central],
      ["ProductName", centralProductName],
      ["StationAddress", "60"],
      ["IP", centralIp ?? defaultCentralIp],
      ["Fire", flag(settings.do4.fire)],
      ["FunctionTest", flag(settings.do4.functionTest)],
      ["Night", flag(settings.do4.nightMode)],
      ["SumAlarm", flag(settings.do4.sumAlarm)],
    ],
    [...centralIo, ...fireCells, ...ioModules.map((m, i) => ioModuleNode(m, i + 1))],
  );

  const functions = component(
    [
      ["Type", "Functions"],
      ["Description", "Defines names and relations for input and output functionality"],
      ["Name", "Velmora Control I/O Functions"],
    ],
    functionList,
  );
  const control = component(
    [
      ["Name", settings.projectName],
      ["Type", "VelmoraControl"],
      ["Watchdog", settings.watchdogTimeout?.toString()],
    ],
    [functions, ctr],
  );
  const typeData = component([
    ["Type", "TypeDataStorage"],
    ["ClassHighestNumbers", "TDamperModule=1\nTVelmoraDetector=1\nTDamper=1\n"],
  ]);
  const projectNode = component(
    [
      ["Type", "VelmoraControlProject"],
      ["Name", "VADU Control Project"],
    ],
    [typeData, control],
  );
  return serialise({ name: "VADU", attrs: [], children: [{ name: "File", attrs: [["Version", "0"]], children: [] }, projectNode] });
}

// --- reading ---

const typeOf = (el: Element) => el.getAttribute("Type");
/** The element's descendants in document order, those of the Type when one is given. */
function descendants(root: Element | Document, type?: string): Element[] {
  const out: Element[] = [];
  const walk = (parent: Element | Document) => {
    for (let el = parent.firstElementChild; el; el = el.nextElementSibling) {
      if (type === undefined || typeOf(el) === type) out.push(el);
      walk(el);
    }
  };
  walk(root);
  return out;
}
const isWhole = (text: string) => /^[0-9]+$/.test(text);
const distinct = (numbers: readonly number[]) => new Set(numbers).size === numbers.length;

/** The first catalogue model whose editor product number is the text, in the catalogue's order. */
const modelByProduct = (product: string | null): ModelKey | undefined =>
  product === null
    ? undefined
    : (Object.keys(moduleModels) as ModelKey[]).find((k) => moduleModels[k].velmoraEditorProductName === product);

function parseXml(text: string, t: Translate): Document {
  const doc = new DOMParser().parseFromString(text.startsWith("\uFEFF") ? text.slice(1) : text, "application/xml");
  const error = doc.getElementsByTagName("parsererror")[0];
  if (error) {
    // Engines keep what they read before the error; a cut tree would silently lose modules.
    const detail = (error.getElementsByTagName("div")[0] ?? error).textContent ?? "";
    const line =
      detail
        .split("\n")
        .find((l) => l.trim() !== "")
        ?.trim() ?? "";
    throw new Error(t("velmora_configurator.parse_error.generic_error", { error: line }));
  }
  return doc;
}

function parseFailure(t: Translate, key: string, values?: Record<string, unknown>): never {
  throw new Error(t("velmora_configurator.parse_error." + key, values));
}

function readSettings(control: Element, central: Element, t: Translate): ProjectSettings {
  const fail = (key: string, values?: Record<string, unknown>) => parseFailure(t, key, values);
  const watchdogText = control.getAttribute("Watchdog") || "30";
  const watchdogTimeout = Number(watchdogText);
  if (watchdogText.trim() === "" || !Number.isFinite(watchdogTimeout)) fail("watchdog");
  const pin = central.getAttribute("PinCode") || defaultPin;
  if (!/^[0-9]{4}$/.test(pin)) fail("pin");
  const language = central.getAttribute("Language") ?? "English";
  if (language !== "English" && language !== "Swedish") return fail("language", { language });
  const on = (name: string) => central.getAttribute(name) === "True";
  return {
    projectName: control.getAttribute("Name") || "Velmora Edit",
    watchdogTimeout,
    pin,
    language,
    do4: { fire: on("Fire"), functionTest: on("FunctionTest"), nightMode: on("Night"), sumAlarm: on("SumAlarm") },
  };
}

/** The numbers of the fire cells: their IDs, else the numbers their names end in, else their positions. */
function fireCellNumbers(cells: readonly Element[]): number[] {
  const ids = cells.map((c) => c.getAttribute("ID") ?? "");
  if (ids.every(isWhole) && distinct(ids.map(Number))) return ids.map(Number);
  const trailing = cells.map((c) => /([0-9]+)$/.exec(c.getAttribute("Name") ?? "")?.[1]);
  if (trailing.every((n) => n !== undefined) && distinct(trailing.map(Number))) return trailing.map(Number);
  return cells.map((_, i) => i + 1);
}

interface Findings {
  localTimer: number[];
  invalidTest: number[];
}

function readFunctionTest(cell: Element, number: number, found: Findings): FunctionTestSettings {
  if (cell.getAttribute("DamperFunctionTest.Input") === "Yes") return { option: "modbus_input" };
  const days = cell.getAttribute("DamperFunctionTest.Weekdays");
  if (days === null || days === "0") {
    found.localTimer.push(number);
    return newFunctionTest();
  }
  if (!isWhole(days) || Number(days) === 0) {
    found.invalidTest.push(number);
    return newFunctionTest();
  }
  const bits = Number(days);
  const timeText = cell.getAttribute("DamperFunctionTest.Time") ?? "";
  const fraction = timeText.trim() === "" ? NaN : Number(timeText);
  return {
    option: "weekly_schedule",
    selectedDays: weekdays.filter((d) => (bits & d.bit) !== 0).map((d): Weekday => d.name),
    selectedTime: fraction >= 0 && fraction <= 1 ? dayFractionToTime(fraction) : "12:00",
  };
}

/** A point's name as read: the first language's part when it is enabled, else empty. */
const readPoint = (el: Element | undefined): ModulePoint => {
  const enabled = el?.getAttribute("Enabled") !== "No";
  return { id: newUuid(), name: enabled ? firstLanguageText(el?.getAttribute("Name") ?? "") : "", enabled };
};

/**
 * Reads an ".scp" text into a project. Fails with a translated message; each warning goes to
 * `warn` as a translated text, in the order found.
 */
export function importScp(text: string, t: Translate, warn: (warning: string) => void): Project {
  const fail = (key: string, values?: Record<string, unknown>) => parseFailure(t, key, values);
  const doc = parseXml(text, t);
  const control = descendants(doc, "VelmoraControl")[0] ?? fail("project");
  const central = descendants(control, "VC_CTR")[0] ?? fail("central_unit");
  const settings = readSettings(control, central, t);

  const found: Findings = { localTimer: [], invalidTest: [] };
  const cellElements = descendants(central, "FireCell");
  const numbers = fireCellNumbers(cellElements);
  const targets = new Map<string, number[]>();
  const fireCells: FireCell[] = cellElements.map((el, i) => {
    const id = numbers[i]!;
    const idText = el.getAttribute("ID");
    if (idText !== null) targets.set(idText, [...(targets.get(idText) ?? []), id]);
    return { id, name: el.getAttribute("Name") ?? "Fire Cell " + id, functionTestSettings: readFunctionTest(el, id, found) };
  });

  const dampers = new Map<string, DamperModule>();
  const usedIds = new Set<string>();
  cellElements.forEach((cellEl, i) => {
    const cell = numbers[i]!;
    const warned = new Set<string>();
    for (const el of Array.from(cellEl.children)) {
      const product = el.getAttribute("ProductName") ?? "";
      const [group, station] = [el.getAttribute("GroupAddress") || "0", el.getAttribute("StationAddress") || "0"];
      if (el.tagName !== "Component" || product === "" || !isWhole(group) || !isWhole(station)) continue;
      const address = { group: Number(group), station: Number(station) };
      const key = formatAddress(address);
      const alarm = readPoint(descendants(el, "VelmoraDetector")[0]);
      const known = dampers.get(key);
      if (known) {
        if (!known.associatedFirecells.includes(cell)) known.associatedFirecells.push(cell);
        if (alarm.enabled !== known.alarm.enabled && !warned.has(key)) {
          warned.add(key);
          warn(t("velmora_configurator.parse_error.inconsistent_alarm", { vaduAddr: key }));
          known.alarm = { ...known.alarm, enabled: true };
        }
        continue;
      }
      // Only the damper models a project holds may stand under a fire cell: an I/O product there
      // would make a damper module of an I/O model.
      const model = projectDamperModelKeys.find((k) => k === modelByProduct(product)) ?? fail("product_unknown", { productName: product });
      // An ID that another module of the file already has would make two modules one for the editor.
      const fileId = el.getAttribute("ID");
      const id = fileId && !usedIds.has(fileId) ? fileId : newUuid();
      usedIds.add(id);
      dampers.set(key, {
        id,
        type: "Damper",
        address,
        deviceType: model,
        dampers: descendants(el, "Damper").map(readPoint),
        alarm,
        associatedFirecells: [cell],
      });
    }
  });

  let mismatch = false;
  const broken = new Set<string>();
  const ioModules = descendants(central, "IOModule").map((el): IoModule => {
    const product = el.getAttribute("ProductName");
    const model = modelByProduct(product) ?? fail("io_unknown", { productName: product ?? "?" });
    const key = isIoModel(model) ? model : fail("io_claim", { productName: product });
    const counts = moduleModels[key].io!;
    const pointEls = descendants(el).filter((e) => typeOf(e) === "VADU_OutputBit" || typeOf(e) === "VADU_InputBit");
    const ownSelectables = key === "IOB" || key === "IOC";
    const nOut = counts.outputs + counts.relays + (ownSelectables ? 0 : counts.selectable);
    const nIn = counts.inputs + (ownSelectables ? 0 : counts.selectable);
    const queue = (from: number, n: number) => pointEls.slice(from, from + n);
    const outs = queue(0, nOut);
    const ins = queue(nOut, nIn);
    const sels = ownSelectables ? queue(nOut + nIn, counts.selectable) : [];

    const connections = defaultConnections(key).map((c): IoConnection => {
      let inEl: Element | undefined;
      let outEl: Element | undefined;
      if (c.type === "selectable" && ownSelectables) inEl = outEl = sels.shift();
      else {
        if (c.type !== "input") outEl = outs.shift();
        if (c.type === "input" || c.type === "selectable") inEl = ins.shift();
      }
      if ((c.type !== "input" && !outEl) || ((c.type === "input" || c.type === "selectable") && !inEl)) {
        mismatch = true;
        return c;
      }
      const inAction = inEl?.getAttribute("Action") ?? "";
      const outAction = outEl?.getAttribute("Action") ?? "";
      const inputAction = isInputAction(inAction) ? inAction : "";
      const outputAction = isOutputAction(outAction) ? outAction : "";
      const action = inputAction || outputAction;
      const carrier = (inputAction !== "" ? inEl : (outEl ?? inEl))!;
      let name = carrier.getAttribute("Name") ?? "";
      const marker = carrier.getAttribute("NameIsPlaceholder");
      if (marker === "Yes" || (marker !== "No" && /^(IN|OUT|IO|RELAY)[0-9]+$/.test(name) && action === "")) name = "";
      const cells: number[] = [];
      for (const r of descendants(carrier, "Reference")) {
        const target = r.getAttribute("TargetID") ?? "";
        const ids = targets.get(target);
        if (!ids) broken.add(target);
        else ids.filter((id) => !cells.includes(id)).forEach((id) => cells.push(id));
      }
      return { ...c, action, name, associatedFirecellIds: cells } as IoConnection;
    });

    const number = (name: string) => {
      const text = el.getAttribute(name) ?? "";
      const n = text.trim() === "" ? 0 : Number(text);
      if (!Number.isFinite(n)) throw new Error(t("velmora_configurator.parse_error.generic_error", { error: `${name} "${text}"` }));
      return n;
    };
    return {
      id: newUuid(),
      type: "IO",
      address: { group: number("GroupAddress"), station: number("StationAddress") },
      deviceType: key,
      connections,
    };
  });

  if (mismatch) warn(t("velmora_configurator.parse_error.io_connection_mismatch"));
  if (broken.size > 0) warn(t("velmora_configurator.parse_error.broken_references", { num: broken.size }));
  if (found.localTimer.length > 0)
    warn(t("velmora_configurator.parse_error.local_function_test", { firecells: found.localTimer.join(",") }));
  if (found.invalidTest.length > 0)
    warn(t("velmora_configurator.parse_error.invalid_function_test", { firecells: found.invalidTest.join(",") }));

  const modules = [...dampers.values(), ...ioModules].sort(
    (a, b) => a.address.group! - b.address.group! || a.address.station! - b.address.station!,
  );
  return { modules, fireCells, settings };
}
