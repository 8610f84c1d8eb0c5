import type { CSSProperties } from "react";

// Colours, fonts, geometry and cursors of a form component as CSS.

export type Logger = (message: string) => void;

const colourNames: Record<string, string> = {
  clWindow: "white",
  clWhite: "white",
  clBlack: "black",
  clBtnText: "black",
  clWindowText: "black",
  clBtnFace: "#f0f0f0",
  clOlive: "olive",
  clRed: "red",
  clSilver: "silver",
  clGreen: "green",
  clYellow: "yellow",
  clInfoBk: "#ffffe1",
  clAqua: "aqua",
  cl3DLight: "#e3e3e3",
  clLime: "lime",
  clGray: "gray",
  clMaroon: "maroon",
  cl3DDkShadow: "#696969",
};
export const colourNameList = Object.keys(colourNames) as [string, ...string[]];

/** A colour name of the table or a colour number 0x00BBGGRR as CSS; anything else is black. */
export function colourToCss(colour: unknown, log: Logger): string {
  if (typeof colour === "string" && Object.hasOwn(colourNames, colour)) return colourNames[colour]!;
  if (typeof colour === "number" && Number.isInteger(colour) && colour >= 0 && colour <= 0xffffff) {
    const bgr = colour.toString(16).padStart(6, "0");
    return `#${bgr.slice(4, 6)}${bgr.slice(2, 4)}${bgr.slice(0, 2)}`;
  }
  log(`${String(colour)} is an unsupported color`);
  return "black";
}

const cursors: Record<string, string | undefined> = {
  crDefault: undefined,
  crArrow: "default",
  crCross: "crosshair",
  crIBeam: "text",
  crSizeNESW: "nesw-resize",
  crSizeNS: "ns-resize",
  crSizeNWSE: "nwse-resize",
  crSizeWE: "ew-resize",
  crHourGlass: "wait",
  crNoDrop: "no-drop",
  crHSplit: "col-resize",
  crVSplit: "row-resize",
  crNo: "not-allowed",
  crAppStart: "progress",
  crHelp: "help",
};

/** A component's properties as far as the layout reads them. */
export type Props = Record<string, unknown>;

const num = (v: unknown) => (typeof v === "number" ? v : undefined);
export const nameOf = (p: Props) => String(p.Name ?? "undefined");

const defaultBackgrounds: Record<string, string> = {
  TVSText: "clWindow",
  TVSEdit: "clWindow",
  TVSEdit32: "clWindow",
  TVADUForm: "clBtnFace",
};

/** Geometry, font, colours and cursor of a component, in pixels. */
export function layoutStyle(p: Props, log: Logger): CSSProperties {
  const style: CSSProperties = {};
  const width = num(p.Width);
  const height = num(p.Height);
  switch (p.Align) {
    case "alTop":
      Object.assign(style, { left: 0, top: 0, right: 0, height });
      break;
    case "alBottom":
      Object.assign(style, { left: 0, bottom: 0, right: 0, height });
      break;
    case "alLeft":
      Object.assign(style, { left: 0, top: 0, bottom: 0, width });
      break;
    case "alRight":
      Object.assign(style, { right: 0, top: 0, bottom: 0, width });
      break;
    case "alClient":
      Object.assign(style, { left: 0, top: 0, right: 0, bottom: 0 });
      break;
    default:
      style.left = num(p.Left) ?? 0;
      style.top = num(p.Top) ?? 0;
      if (width !== undefined) style.width = width;
      if (height !== undefined) style.height = height;
  }
  for (const key of Object.keys(style) as (keyof CSSProperties)[]) if (style[key] === undefined) delete style[key];

  const fontHeight = num(p["Font.Height"]);
  if (fontHeight !== undefined) style.fontSize = -fontHeight;

  let keepWeight = false;
  if (typeof p["Font.Name"] === "string") {
    const fontName = p["Font.Name"];
    switch (fontName.toLowerCase()) {
      case "lucida sans":
        style.fontFamily = "Lucida Sans, Open Sans, sans-serif";
        break;
      case "arial black":
        style.fontFamily = "Arial Black, Archivo Black, sans-serif";
        style.fontWeight = "normal";
        keepWeight = true;
        break;
      case "arial":
      case "arial unicode ms":
        style.fontFamily = "Arial, Open Sans, sans-serif";
        break;
      case "system":
        style.fontFamily = "Open Sans, sans-serif";
        style.fontWeight = 600;
        keepWeight = true;
        break;
      case "ms sans serif":
        style.fontFamily = "Open Sans, sans-serif";
        break;
      default:
        log(`Unsupported Font.Name: '${fontName}' (${nameOf(p)})`);
    }
  }
  if (p["Font.Color"] !== undefined) style.color = colourToCss(p["Font.Color"], log);
  const background = p.Color ?? defaultBackgrounds[String(p.Type)];
  if (background !== undefined) style.backgroundColor = colourToCss(background, log);

  const fontStyle = p["Font.Style"];
  if (Array.isArray(fontStyle)) {
    if (!keepWeight) style.fontWeight = fontStyle.includes("fsBold") ? 700 : "normal";
    const underline = fontStyle.includes("fsUnderline");
    const strike = fontStyle.includes("fsStrikeOut");
    style.textDecoration = underline && strike ? "underline line-through" : underline ? "underline" : strike ? "line-through" : "none";
    style.fontStyle = fontStyle.includes("fsItalic") ? "italic" : "normal";
  }

  if (typeof p.Cursor === "string") {
    if (Object.hasOwn(cursors, p.Cursor)) {
      const cursor = cursors[p.Cursor];
      if (cursor) style.cursor = cursor;
    } else {
      log(`Cursor '${p.Cursor}' not impelemented (${nameOf(p)})`);
    }
  }
  return style;
}

/** The published cyrb53 string hash (53 bits). */
export function hashText(text: string, seed = 0): number {
  let h1 = 0xdeadbeef ^ seed;
  let h2 = 0x41c6ce57 ^ seed;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507);
  h1 ^= Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507);
  h2 ^= Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return 4294967296 * (2097151 & h2) + (h1 >>> 0);
}

/** The form's client area: the root form's size without its title bar. */
export function clientArea(p: Props): { width: number; height: number } {
  return {
    width: num(p.ClientWidth) ?? num(p.Width) ?? 300,
    height: num(p.ClientHeight) ?? (num(p.Height) ?? 300) - 32,
  };
}

/** The points of a line, (a, b) pairs as (b + d, a + d); undefined when fewer than two. */
export function linePoints(points: number[], penWidth: number): [number, number][] | undefined {
  if (points.length < 4) return undefined;
  const d = penWidth % 2 === 1 ? 0.5 : 0;
  const result: [number, number][] = [];
  for (let i = 0; i + 1 < points.length; i += 2) result.push([points[i + 1]! + d, points[i]! + d]);
  return result;
}

/** The grid of a radio group: columns and rows, filled column by column. */
export function radioGrid(items: number, columns: number | undefined): { columns: number; rows: number } {
  const c = Math.max(columns ?? 1, 1);
  return { columns: c, rows: Math.ceil(items / c) };
}
