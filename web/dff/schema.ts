import { z } from "zod";
import { colourNameList, type Logger } from "./style";

// The components a DFF form may hold, one schema per class name, and the validated tree.

const colour = z.union([z.enum(colourNameList), z.number().int().min(0).max(0xffffff)]);
const cursor = z.enum([
  "crDefault",
  "crArrow",
  "crCross",
  "crIBeam",
  "crSizeNESW",
  "crSizeNS",
  "crSizeNWSE",
  "crSizeWE",
  "crUpArrow",
  "crHourGlass",
  "crDrag",
  "crNoDrop",
  "crHSplit",
  "crVSplit",
  "crMultiDrag",
  "crSQLWait",
  "crNo",
  "crAppStart",
  "crHelp",
]);
const fontStyle = z.array(z.enum(["fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"]));
const alignment = z.enum(["taCenter", "taLeftJustify", "taRightJustify"]);
const commType = z.enum(["ctRead", "ctReadWrite", "ctWrite"]);
const fieldMemory = z.enum(["mtRam", "mtEEprom"]);
const numericType = z.enum(["ntDecimal", "ntSignedDecimal", "ntUnsigned", "ntSigned", "ntHexadecimal"]);
const positiveInt = z.number().int().positive();

const common = {
  Name: z.string().optional(),
  Color: colour.optional(),
  Hint: z.string().optional(),
  Cursor: cursor.optional(),
  ShowHint: z.boolean().optional(),
  Align: z.enum(["alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"]).optional(),
  Left: z.number().optional(),
  Top: z.number().optional(),
  Width: z.number().optional(),
  Height: z.number().optional(),
  "Font.Color": colour.optional(),
  "Font.Height": z.number().optional(),
  "Font.Name": z.string().optional(),
  "Font.Style": fontStyle.optional(),
};
const geometry = { Left: z.number(), Top: z.number(), Width: z.number(), Height: z.number() };
const fonts = { ParentFont: z.literal(false).optional() };
const field = {
  ParameterNr: z.number().optional(),
  MemoryType: fieldMemory.optional(),
  CommType: commType.optional(),
};

const component = <T extends string, S extends z.ZodRawShape>(type: T, shape: S) =>
  z.object({ ...common, Type: z.literal(type), ...shape });

const tabPage = component("TTabPage", { Caption: z.string() });
const edit = {
  ...geometry,
  ...fonts,
  ...field,
  NumericType: numericType,
  ParamMaskStr: z.string(),
  Scale: z.number(),
  Decimals: z.number().optional(),
  Offset: z.number().optional(),
  MinVal: z.number().optional(),
  MaxVal: z.number().optional(),
  MinColor: colour.optional(),
  MaxColor: colour.optional(),
  SilentColor: colour.optional(),
};

export const componentSchemas = z.discriminatedUnion("Type", [
  component("TVADUForm", {
    "Font.Color": colour,
    "Font.Height": z.number(),
    "Font.Name": z.string(),
    "Font.Style": fontStyle,
    ClientHeight: z.number().optional(),
    ClientWidth: z.number().optional(),
  }),
  component("TLabel", { Caption: z.string(), ...geometry, Alignment: alignment.optional(), ...fonts }),
  component("TImage", { "Picture.Data": z.string(), ...geometry }),
  component("TContainer", geometry),
  component("TTabbedNotebook", {
    "TabFont.Color": colour,
    "TabFont.Height": z.number(),
    "TabFont.Name": z.string(),
    Children: z.array(tabPage.passthrough()),
    ...geometry,
    ...fonts,
  }),
  tabPage,
  component("TGroupBox", { ...geometry, Caption: z.string().optional(), ...fonts }),
  component("TVSCheckbox", {
    ParamMaskStr: z.string(),
    ...geometry,
    ...field,
    Caption: z.string().optional(),
    ActiveCaption: z.string().optional(),
    PassiveCaption: z.string().optional(),
    ActiveColor: colour.optional(),
    PassiveColor: colour.optional(),
    SilentColor: colour.optional(),
    StationAddress: z.number().optional(),
    Alignment: z.enum(["taLeftJustify", "taRightJustify"]).optional(),
    ...fonts,
  }),
  component("TVSEdit", edit),
  component("TVSEdit32", edit),
  component("TVSText", {
    TextType: z.literal("mtMemText"),
    ...geometry,
    ParameterNr: z.number().optional(),
    CommType: commType.optional(),
    Caption: z.string().optional(),
    SilentColor: colour.optional(),
    ...fonts,
  }),
  component("TVSRadioGroup", {
    Name: z.string(),
    "Items.Strings": z.array(z.string()),
    "Values.Strings": z.array(z.string()),
    ParamMaskStr: z.string(),
    ...geometry,
    ParameterNr: z.number().optional(),
    MemoryType: fieldMemory.optional(),
    Columns: z.number().optional(),
    Caption: z.string().optional(),
    SilentColor: colour.optional(),
    ...fonts,
  }),
  component("TVSVersion", { SilentString: z.string(), SilentColor: colour.optional(), NotSilentColor: colour.optional() }),
  component("TShape", {
    ...geometry,
    "Brush.Style": z
      .enum(["bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal", "bsCross", "bsDiagCross"])
      .optional(),
    "Brush.Color": colour.optional(),
    "Pen.Style": z.enum(["psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"]).optional(),
    "Pen.Color": colour.optional(),
    "Pen.Width": positiveInt.optional(),
    "Pen.Mode": z.enum(["pmCopy", "pmNop", "pmBlack", "pmWhite"]).optional(),
    Shape: z.enum(["stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"]).optional(),
  }),
  component("TLine", {
    PointCount: positiveInt,
    Points: z.array(z.number()),
    ...geometry,
    "Pen.Color": colour.optional(),
    "Pen.Width": positiveInt.optional(),
  }),
  component("TBevel", {
    ...geometry,
    Shape: z.enum(["bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine"]).optional(),
    Style: z.enum(["bsRaised", "bsLowered"]).optional(),
  }),
  component("TPanel", {
    ...geometry,
    BevelInner: z.enum(["bvNone", "bvLowered", "bvRaised"]).optional(),
    BevelOuter: z.enum(["bvNone", "bvLowered", "bvRaised"]).optional(),
    BorderStyle: z.enum(["bsNone", "bsSingle"]).optional(),
    Caption: z.string().optional(),
    Alignment: alignment.optional(),
  }),
  component("TOvcController", {}),
  component("TVaduBus", {}),
  component("TPlaceholder", {}),
]);

export type ValidComponent = z.infer<typeof componentSchemas>;
export type ComponentType = ValidComponent["Type"];

/** A built component: its checked properties (or a placeholder's unchecked ones) and children. */
export type DffComponent = { Type: ComponentType; Name?: string; Children: DffComponent[] } & Record<string, unknown>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * Validates a node and its children; an invalid node is logged (one line per issue, its path
 * through the parents' names or indexes) and becomes a placeholder that keeps its properties.
 */
export function buildComponentTree(path: (string | number)[], node: unknown, log: Logger): DffComponent {
  const checked = componentSchemas.safeParse(node);
  let props: Record<string, unknown>;
  if (checked.success) {
    props = checked.data;
  } else {
    for (const issue of checked.error.issues) log(`${[...path, ...issue.path].join(".")} ${issue.code}: ${issue.message}`);
    props = isObject(node) ? { ...node, Type: "TPlaceholder" } : { Type: "TPlaceholder" };
  }
  const children = isObject(node) && Array.isArray(node.Children) ? node.Children : [];
  return {
    ...props,
    Children: children.map((child: unknown, index) =>
      buildComponentTree([...path, isObject(child) && typeof child.Name === "string" ? child.Name : index], child, log),
    ),
  } as DffComponent;
}
