import { isIoModel, moduleModels, projectDamperModelKeys, weekdays, type ModelKey, type Translate, type Weekday } from "../../catalogue";
import { formatAddress } from "../../client/address";
import { newFunctionTest } from "../changes";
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
} from "../model";
import { dayFractionToTime } from "./dayFraction";

// Reading a ".scp" project file: only the settings, fire cells, damper modules and I/O
// connections are taken back.

/** The part of a two-language catalogue text before the Swedish marker. */
export const firstLanguageText = (text: string): string => text.split("{$SVE}")[0]!;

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
