import { describe, expect, it } from "vitest";
import { depositMaskedBits, extractMaskedBits } from "./mask";
import { checkNumeric, formatNumeric, normaliseInput, rawFromText, type NumericFormat } from "./numeric";
import { buildComponentTree } from "./schema";
import { clientArea, colourToCss, layoutStyle, linePoints, radioGrid } from "./style";
import { maskBit, parameterOf } from "./bindings";

const collect = () => {
  const lines: string[] = [];
  return { lines, log: (m: string) => void lines.push(m) };
};

const geometry = { Left: 1, Top: 2, Width: 30, Height: 40 };
const form = { Type: "TVADUForm", "Font.Color": "clBlack", "Font.Height": -11, "Font.Name": "MS Sans Serif", "Font.Style": [] };

describe("component tree", () => {
  it.each([
    ["a label", { Type: "TLabel", Caption: "x", ...geometry }],
    ["a form", form],
    ["a check box", { Type: "TVSCheckbox", ParamMaskStr: "0004", ...geometry, ParentFont: false }],
    ["an edit", { Type: "TVSEdit32", NumericType: "ntUnsigned", ParamMaskStr: "FFFFFFFF", Scale: 1, ...geometry }],
    ["a text", { Type: "TVSText", TextType: "mtMemText", ...geometry }],
    ["a radio group", { Type: "TVSRadioGroup", Name: "R", "Items.Strings": [], "Values.Strings": [], ParamMaskStr: "3", ...geometry }],
    ["a version", { Type: "TVSVersion", SilentString: "" }],
    ["a line", { Type: "TLine", PointCount: 2, Points: [1, 2, 3, 4], ...geometry }],
    ["a shape", { Type: "TShape", ...geometry, Shape: "stCircle", "Pen.Width": 2 }],
    ["a bevel", { Type: "TBevel", ...geometry, Shape: "bsTopLine" }],
    ["a panel", { Type: "TPanel", ...geometry, BevelOuter: "bvNone" }],
    ["a container", { Type: "TContainer", ...geometry }],
    ["a group box", { Type: "TGroupBox", ...geometry }],
    ["an image", { Type: "TImage", "Picture.Data": "x", ...geometry }],
    ["a page", { Type: "TTabPage", Caption: "p" }],
    ["a bus", { Type: "TVaduBus" }],
    ["a controller", { Type: "TOvcController" }],
    ["a colour number", { Type: "TLabel", Caption: "x", ...geometry, Color: 16777215 }],
  ])("accepts %s and drops unknown properties", (_, node) => {
    const { lines, log } = collect();
    const built = buildComponentTree(["root"], { ...node, Unknown: 1 }, log);
    expect(lines).toEqual([]);
    expect(built.Type).toBe(node.Type);
    expect(built).not.toHaveProperty("Unknown");
    expect(built).not.toHaveProperty("ParentFont", true);
    expect(built.Children).toEqual([]);
  });

  it.each([
    ["an unknown type", { Type: "TButton" }],
    ["a label without Left", { Type: "TLabel", Caption: "x", Top: 0, Width: 1, Height: 1 }],
    ["ParentFont true", { Type: "TLabel", Caption: "x", ...geometry, ParentFont: true }],
    ["a colour out of range", { Type: "TLabel", Caption: "x", ...geometry, Color: 16777216 }],
    ["a zero pen width", { Type: "TShape", ...geometry, "Pen.Width": 0 }],
    ["a radio group without a name", { Type: "TVSRadioGroup", "Items.Strings": [], "Values.Strings": [], ParamMaskStr: "3", ...geometry }],
  ])("turns %s into a placeholder that keeps its properties", (_, node) => {
    const { lines, log } = collect();
    const built = buildComponentTree(["root"], node, log);
    expect(built).toMatchObject({ ...node, Type: "TPlaceholder", Children: [] });
    expect(lines.length).toBeGreaterThan(0);
    for (const line of lines) expect(line).toMatch(/^root(\.\w+)* \w+: /);
  });

  it("logs the path through names and indexes; the children of an invalid node are still built", () => {
    const { lines, log } = collect();
    const tree = {
      ...form,
      Name: "Form1",
      Children: [
        { Type: "TPanel", Name: "Panel1", ...geometry, Children: [{ Type: "TLabel", Caption: "x", Top: 0, Width: 1, Height: 1 }] },
        { Type: "TWidget", Children: [{ Type: "TLabel", Name: "L", Caption: "y", ...geometry }] },
      ],
    };
    const built = buildComponentTree(["root"], tree, log);
    expect(lines).toEqual([
      expect.stringMatching(/^root\.Panel1\.0\.Left invalid_type: /),
      expect.stringMatching(/^root\.1\.Type invalid_union_discriminator: /),
    ]);
    expect(built.Children[1]!.Type).toBe("TPlaceholder");
    expect(built.Children[1]!.Children[0]!.Type).toBe("TLabel");
    expect(buildComponentTree(["root"], 7, log)).toEqual({ Type: "TPlaceholder", Children: [] });
  });

  it("a notebook with a page that is no valid page is a placeholder; its pages then too", () => {
    const { lines, log } = collect();
    const tabs = { "TabFont.Color": "clBlack", "TabFont.Height": -11, "TabFont.Name": "Arial", ...geometry };
    const good = buildComponentTree(
      ["root"],
      { Type: "TTabbedNotebook", ...tabs, Children: [{ Type: "TTabPage", Caption: "a", Children: [] }] },
      log,
    );
    expect(good.Type).toBe("TTabbedNotebook");
    expect(good.Children[0]!.Type).toBe("TTabPage");
    const bad = buildComponentTree(
      ["root"],
      { Type: "TTabbedNotebook", ...tabs, Children: [{ Type: "TTabPage", Caption: "a" }, { Type: "TLabel" }] },
      log,
    );
    expect(bad.Type).toBe("TPlaceholder");
    expect(lines.some((l) => l.startsWith("root.Children.1"))).toBe(true);
  });
});

describe("colourToCss", () => {
  it.each([
    ["clWindow", "white"],
    ["clBtnFace", "#f0f0f0"],
    ["cl3DDkShadow", "#696969"],
    [255, "#ff0000"],
    [0x00ff00, "#00ff00"],
    [0x123456, "#563412"],
    [0, "#000000"],
  ])("%s gives %s", (colour, css) => {
    const { lines, log } = collect();
    expect(colourToCss(colour, log)).toBe(css);
    expect(lines).toEqual([]);
  });
  it.each([16777216, -1, 1.5, "clPurple", null])("%s is unsupported: black, and logged", (colour) => {
    const { lines, log } = collect();
    expect(colourToCss(colour, log)).toBe("black");
    expect(lines).toEqual([`${String(colour)} is an unsupported color`]);
  });
});

describe("layoutStyle", () => {
  it.each([
    [undefined, { left: 1, top: 2, width: 30, height: 40 }],
    ["alTop", { left: 0, top: 0, right: 0, height: 40 }],
    ["alBottom", { left: 0, bottom: 0, right: 0, height: 40 }],
    ["alLeft", { left: 0, top: 0, bottom: 0, width: 30 }],
    ["alRight", { right: 0, top: 0, bottom: 0, width: 30 }],
    ["alClient", { left: 0, top: 0, right: 0, bottom: 0 }],
  ])("Align %s", (align, expected) => {
    expect(layoutStyle({ Type: "TLabel", Align: align, ...geometry }, () => {})).toEqual(expected);
  });

  it("places an unplaced component at 0, 0 without a size", () => {
    expect(layoutStyle({ Type: "TLabel" }, () => {})).toEqual({ left: 0, top: 0 });
  });

  it.each([
    ["Lucida Sans", [], { fontFamily: "Lucida Sans, Open Sans, sans-serif", fontWeight: "normal" }],
    ["Arial Black", ["fsBold"], { fontFamily: "Arial Black, Archivo Black, sans-serif", fontWeight: "normal" }],
    ["arial unicode ms", ["fsBold", "fsItalic"], { fontFamily: "Arial, Open Sans, sans-serif", fontWeight: 700, fontStyle: "italic" }],
    ["System", ["fsBold"], { fontFamily: "Open Sans, sans-serif", fontWeight: 600 }],
    ["MS Sans Serif", ["fsUnderline", "fsStrikeOut"], { textDecoration: "underline line-through" }],
    ["MS Sans Serif", ["fsStrikeOut"], { textDecoration: "line-through", fontStyle: "normal" }],
  ])("font %s %j", (name, style, expected) => {
    const { lines, log } = collect();
    const css = layoutStyle({ Type: "TLabel", "Font.Name": name, "Font.Style": style, "Font.Height": -13 }, log);
    expect(css).toMatchObject({ ...expected, fontSize: 13 });
    expect(lines).toEqual([]);
  });

  it("logs unknown fonts and cursors and gives the fields their default backgrounds", () => {
    const { lines, log } = collect();
    expect(layoutStyle({ Type: "TLabel", "Font.Name": "Comic", Cursor: "crDrag", Name: "L1" }, log)).not.toHaveProperty("fontFamily");
    expect(layoutStyle({ Type: "TVSEdit", Cursor: "crHelp" }, log)).toMatchObject({ backgroundColor: "white", cursor: "help" });
    expect(layoutStyle({ Type: "TVADUForm", Cursor: "crSQLWait" }, log)).toMatchObject({ backgroundColor: "#f0f0f0" });
    expect(layoutStyle({ Type: "TLabel", Cursor: "crDefault" }, log)).not.toHaveProperty("backgroundColor");
    expect(lines).toEqual([
      "Unsupported Font.Name: 'Comic' (L1)",
      "Cursor 'crDrag' not impelemented (L1)",
      "Cursor 'crSQLWait' not impelemented (undefined)",
    ]);
  });

  it("the client area and the line points", () => {
    expect(clientArea({ Height: 400 })).toEqual({ width: 300, height: 368 });
    expect(clientArea({})).toEqual({ width: 300, height: 268 });
    expect(clientArea({ Width: 500, ClientWidth: 410, ClientHeight: 200, Height: 400 })).toEqual({ width: 410, height: 200 });
    expect(linePoints([10, 20, 30, 40], 1)).toEqual([
      [20.5, 10.5],
      [40.5, 30.5],
    ]);
    expect(linePoints([10, 20, 30, 40, 50], 2)).toEqual([
      [20, 10],
      [40, 30],
    ]);
    expect(linePoints([10, 20], 1)).toBeUndefined();
  });

  it("the radio grid", () => {
    expect(radioGrid(5, 0)).toEqual({ columns: 1, rows: 5 });
    expect(radioGrid(5, 2)).toEqual({ columns: 2, rows: 3 });
    expect(radioGrid(4, undefined)).toEqual({ columns: 1, rows: 4 });
  });
});

describe("mask operations", () => {
  it.each([
    [0x1234, "00F0", 16, 3],
    [0x0ab0, "0FF0", 16, 0xab],
    [0b1010_0101, "A5", 16, 0b1111],
    [0b1010_0101, "5A", 16, 0],
    [0x00010002, "FFFFFFFF", 32, 0x00010002],
    [0x80000001, "80000001", 32, 3],
    [0xffff, "0", 16, 0],
  ] as const)("extract(%s, %s, %s) = %s", (value, mask, width, raw) => {
    expect(extractMaskedBits(value, mask, width)).toBe(raw);
  });
  it.each([
    [5, "00F0", 0x1234, 16, 0x1254],
    [0x1f, "00F0", 0x1234, 16, 0x12f4],
    [-1, "00F0", 0x0000, 16, 0x00f0],
    [0b11, "A000", 0x0fff, 16, 0xafff],
    [65536, "FFFFFFFF", 0x00010002, 32, 0x00010000],
    [-1, "FFFFFFFF", 0, 32, 0xffffffff],
    [7, "0", 0x1234, 16, 0x1234],
  ] as const)("deposit(%s, %s, %s, %s) = %s", (next, mask, old, width, word) => {
    expect(depositMaskedBits(next, mask, old, width)).toBe(word);
  });
  it("the check box's bit: the lowest set bit; no bit is no bit", () => {
    expect(maskBit("0004")).toEqual({ bit: 2, multiple: false });
    expect(maskBit("0006")).toEqual({ bit: 1, multiple: true });
    expect(maskBit("0000").bit).toBeUndefined();
    expect(maskBit("zz").bit).toBeUndefined();
  });
  it.each([
    [undefined, 1],
    [0, 0],
    [300, 300],
    [-1, undefined],
    [1.5, undefined],
    ["7", undefined],
  ])("ParameterNr %s reads %s", (value, parameter) => {
    expect(parameterOf(value)).toBe(parameter);
  });
});

describe("numeric edit", () => {
  const f = (type: NumericFormat["type"], mask: string, extra: Partial<NumericFormat> = {}): NumericFormat => ({
    type,
    mask,
    width: 16,
    scale: 1,
    ...extra,
  });

  it.each([
    [f("ntUnsigned", "00F0"), 3, "3"],
    [f("ntSigned", "FFFF"), 0xffff, "-1"],
    [f("ntSigned", "00FF"), 0xff, "255"],
    [f("ntHexadecimal", "0FF0"), 0xab, "AB"],
    [f("ntHexadecimal", "0FFF"), 0xa, "00A"],
    [f("ntDecimal", "FFFF", { scale: 0.1, decimals: 1 }), 123, "12.3"],
    [f("ntDecimal", "FFFF", { scale: 2, offset: -10 }), 5, "0"],
    [f("ntSigned", "FFFFFFFF", { width: 32 }), 0xffffffff, "-1"],
    [f("ntUnsigned", "FFFFFFFF", { width: 32 }), 65538, "65538"],
  ])("%j shows raw %s as %s", (format, raw, text) => {
    expect(formatNumeric(raw, format).text).toBe(text);
  });

  it.each([
    ["ntHexadecimal", "ab", "AB"],
    ["ntHexadecimal", "g", undefined],
    ["ntDecimal", "12,5", "12.5"],
    ["ntDecimal", "1.2.3", undefined],
    ["ntDecimal", "-1", undefined],
    ["ntSignedDecimal", "-1.5", "-1.5"],
    ["ntSigned", "-1.5", undefined],
    ["ntSigned", "-", "-"],
    ["ntUnsigned", "-1", undefined],
    ["ntUnsigned", "", ""],
  ] as const)("%s input %s → %s", (type, text, normal) => {
    expect(normaliseInput(text, type)).toBe(normal);
  });

  it.each([
    [f("ntUnsigned", "00FF"), "256", "Value must be less than 255"],
    [f("ntUnsigned", "00FF"), "255", ""],
    [f("ntSigned", "00FF"), "-1", "Value must be greater than 0"],
    [f("ntSigned", "FFFF"), "-32768", ""],
    [f("ntSigned", "FFFF"), "-32769", "Value must be greater than -32768"],
    [f("ntSigned", "FFFF"), "32768", "Value must be less than 32767"],
    [f("ntDecimal", "00FF", { scale: 0.5, offset: 10 }), "9", "Value must be greater than 10"],
    [f("ntDecimal", "00FF", { scale: 0.5, offset: 10 }), "137.5", ""],
    [f("ntHexadecimal", "00FF", { scale: 3, offset: 5 }), "FF", ""],
    [f("ntHexadecimal", "00FF"), "100", "Value must be less than 255"],
    [f("ntUnsigned", "00FF"), "", "Value must be a number"],
    [f("ntSigned", "00FF"), "-", "Value must be a number"],
  ])("%j checks %s: %s", (format, text, message) => {
    expect(checkNumeric(text, format)).toBe(message);
  });

  it.each([
    [f("ntDecimal", "FFFF", { scale: 0.1 }), "12.5", 125],
    [f("ntDecimal", "FFFF", { scale: 2, offset: 1 }), "4", 2],
    [f("ntSigned", "FFFF", { scale: 2 }), "-3", -1],
    [f("ntHexadecimal", "FFFF"), "1F", 31],
    [f("ntUnsigned", "FFFF"), "", undefined],
  ])("%j commits %s as raw %s", (format, text, raw) => {
    expect(rawFromText(text, format)).toBe(raw);
  });
});
