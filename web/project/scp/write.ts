import { defaultFunctionTest, moduleModels, weekdays, type IoModelKey, type Weekday } from "../../catalogue";
import {
  isInputAction,
  isOutputAction,
  newUuid,
  type DamperModule,
  type FunctionTestSettings,
  type IoConnection,
  type IoModule,
  type ModulePoint,
  type Project,
} from "../model";
import { timeToDayFraction } from "./dayFraction";

// Writing the ".scp" project file: an XML document describing the central unit as a tree of
// components. Much of it is fixed descriptive content for the maker's own project editor.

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

// --- the project ---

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
