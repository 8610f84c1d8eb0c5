import { useEffect, useMemo, useState, type CSSProperties, type ReactNode } from "react";
import { useCommonProps } from "./common";
import { DisplayParamContext, useLoggerContext, type DisplayParam } from "./contexts";
import { Checkbox, NumericEdit, RadioGroup, TextField, VersionIndicator } from "./fields";
import type { DffComponent } from "./schema";
import { ParamStatusBar } from "./StatusBar";
import { clientArea, colourToCss, hashText, linePoints, nameOf } from "./style";

// Each component of a form drawn by its class name, with its children inside.

const str = (v: unknown) => (typeof v === "string" ? v : undefined);
const num = (v: unknown) => (typeof v === "number" ? v : undefined);

const keyOf = (c: DffComponent) => c.Name ?? String(hashText(JSON.stringify(c)));

export function renderComponent(c: DffComponent): ReactNode {
  return <Component key={keyOf(c)} c={c} />;
}

const kids = (c: DffComponent) => c.Children.map(renderComponent);

/** Logs once, when the component is first drawn. */
function useLogOnce(message: string | undefined) {
  const log = useLoggerContext();
  useEffect(() => {
    if (message) log(message);
  }, [message, log]);
}

function Component({ c }: { c: DffComponent }): ReactNode {
  switch (c.Type) {
    case "TVADUForm":
      return <Form c={c} />;
    case "TLabel":
      return <Label c={c} />;
    case "TPanel":
      return <Panel c={c} />;
    case "TGroupBox":
      return <GroupBox c={c} />;
    case "TContainer":
      return <Box c={c} classes="container-token" />;
    case "TTabbedNotebook":
      return <Notebook c={c} />;
    case "TBevel":
      return <Bevel c={c} />;
    case "TShape":
      return <Shape c={c} />;
    case "TLine":
      return <Line c={c} />;
    case "TImage":
      return <Image c={c} />;
    case "TVSEdit":
    case "TVSEdit32":
      return <NumericEdit c={c} render={renderComponent} />;
    case "TVSCheckbox":
      return <Checkbox c={c} render={renderComponent} />;
    case "TVSRadioGroup":
      return <RadioGroup c={c} render={renderComponent} />;
    case "TVSText":
      return <TextField c={c} render={renderComponent} />;
    case "TVSVersion":
      return <VersionIndicator c={c} />;
    case "TOvcController":
    case "TVaduBus":
      return null;
    default:
      // A placeholder, and a page outside a notebook.
      return <Placeholder c={c} />;
  }
}

function Box({ c, classes, style }: { c: DffComponent; classes?: string; style?: CSSProperties }) {
  return <div {...useCommonProps(c, classes, style)}>{kids(c)}</div>;
}

/** A component that could not be drawn: its box, its caption as plain text (so that the form shows what stood there), its children. */
function Placeholder({ c }: { c: DffComponent }) {
  return (
    <div {...useCommonProps(c, "placeholder")}>
      {str(c.Caption)}
      {kids(c)}
    </div>
  );
}

function Form({ c }: { c: DffComponent }) {
  const [shown, setShown] = useState<DisplayParam>();
  const { width, height } = clientArea(c);
  const common = useCommonProps(c, "dff-form", { left: 0, top: 0, width, height });
  return (
    <DisplayParamContext.Provider value={setShown}>
      <div {...common}>{kids(c)}</div>
      <ParamStatusBar shown={shown} clientHeight={height} clientWidth={width} />
    </DisplayParamContext.Provider>
  );
}

const textAlign = { taLeftJustify: "left", taCenter: "center", taRightJustify: "right" } as const;

function Label({ c }: { c: DffComponent }) {
  const common = useCommonProps(c, undefined, { textAlign: textAlign[c.Alignment as keyof typeof textAlign] ?? "left" });
  return (
    <div {...common}>
      {str(c.Caption)}
      {kids(c)}
    </div>
  );
}

const justify = { taLeftJustify: "flex-start", taCenter: "center", taRightJustify: "flex-end" } as const;

function Panel({ c }: { c: DffComponent }) {
  const bordered =
    (c.BevelInner !== undefined && c.BevelInner !== "bvNone") ||
    c.BevelOuter !== "bvNone" ||
    (c.BorderStyle !== undefined && c.BorderStyle !== "bsNone");
  const common = useCommonProps(c, undefined, {
    display: "flex",
    alignItems: "center",
    justifyContent: justify[c.Alignment as keyof typeof justify] ?? "center",
    border: bordered ? "1px solid black" : "none",
  });
  const caption = str(c.Caption);
  return (
    <div {...common}>
      {caption ? <div style={{ lineHeight: 1.1 }}>{caption}</div> : null}
      {kids(c)}
    </div>
  );
}

function GroupBox({ c }: { c: DffComponent }) {
  return (
    <div {...useCommonProps(c)}>
      <fieldset>
        <legend>{str(c.Caption) ?? "\u200b"}</legend>
        {kids(c)}
      </fieldset>
    </div>
  );
}

function Notebook({ c }: { c: DffComponent }) {
  const [page, setPage] = useState(0);
  const common = useCommonProps(c, "tab-notebook");
  const tabFont: CSSProperties = { fontSize: -(num(c["TabFont.Height"]) ?? -11), fontFamily: str(c["TabFont.Name"]) };
  const shown = c.Children[page];
  return (
    <div {...common}>
      <div className="tab-track" style={tabFont}>
        {c.Children.map((p, i) => (
          <button key={i} type="button" className="tab-button" data-active={i === page} onClick={() => setPage(i)}>
            {str(p.Caption)}
          </button>
        ))}
      </div>
      {shown && <TabPage key={page} c={shown} />}
    </div>
  );
}

function TabPage({ c }: { c: DffComponent }) {
  return <Box c={c} classes="tab-page" />;
}

const light = "white";
const dark = "#a0a0a0";

function bevelStyle(shape: unknown, raised: boolean): CSSProperties {
  const [outer, inner] = raised ? [light, dark] : [dark, light];
  switch (shape) {
    case "bsFrame":
      return { border: `1px solid ${dark}` };
    case "bsTopLine":
      return { boxShadow: `inset 0 1px ${outer}, inset 0 2px ${inner}` };
    case "bsLeftLine":
      return { boxShadow: `inset 1px 0 ${outer}, inset 2px 0 ${inner}` };
    case "bsBottomLine":
      return { boxShadow: `inset 0 -1px ${inner}, inset 0 -2px ${outer}` };
    case "bsRightLine":
      return { boxShadow: `inset -1px 0 ${inner}, inset -2px 0 ${outer}` };
    default:
      return {
        borderStyle: "solid",
        borderWidth: 1,
        borderTopColor: outer,
        borderLeftColor: outer,
        borderRightColor: inner,
        borderBottomColor: inner,
      };
  }
}

function Bevel({ c }: { c: DffComponent }) {
  return <Box c={c} style={bevelStyle(c.Shape, c.Style === "bsRaised")} />;
}

function Shape({ c }: { c: DffComponent }) {
  const log = useLoggerContext();
  const shape = str(c.Shape);
  const brush = str(c["Brush.Style"]);
  const pen = str(c["Pen.Style"]);
  useLogOnce(
    shape === "stRoundRect" || shape === "stRoundSquare"
      ? `Border radius for ShapeType '${shape}' not impelemented (${nameOf(c)})`
      : undefined,
  );
  useLogOnce(brush !== undefined && brush !== "bsSolid" ? `Brush style '${brush}' not impelemented (${nameOf(c)})` : undefined);
  useLogOnce(pen !== undefined && pen !== "psSolid" ? `Pen style '${pen}' not impelemented (${nameOf(c)})` : undefined);
  const paint = useMemo<CSSProperties>(
    () => ({
      backgroundColor: colourToCss(c["Brush.Color"] ?? "clWhite", log),
      border: `${num(c["Pen.Width"]) ?? 1}px solid ${colourToCss(c["Pen.Color"] ?? "clBlack", log)}`,
      borderRadius: shape === "stCircle" || shape === "stEllipse" ? "50%" : undefined,
    }),
    [c, log, shape],
  );
  const squared = shape === "stCircle" || shape === "stSquare" || shape === "stRoundSquare";
  const common = useCommonProps(c, undefined, squared ? undefined : paint);
  if (!squared) return <div {...common}>{kids(c)}</div>;
  const w = num(c.Width) ?? 0;
  const h = num(c.Height) ?? 0;
  const s = Math.min(w, h);
  return (
    <div {...common}>
      <div className="dff-elem" style={{ ...paint, width: s, height: s, top: (h - s) / 2, left: (w - s) / 2 }}>
        {kids(c)}
      </div>
    </div>
  );
}

function Line({ c }: { c: DffComponent }) {
  const log = useLoggerContext();
  const penWidth = num(c["Pen.Width"]) ?? 1;
  const points = linePoints((c.Points as number[]) ?? [], penWidth);
  useLogOnce(points ? undefined : `TLine requires at least 2 points (${nameOf(c)})`);
  useLogOnce(c.Children.length > 0 ? `Children not implemented for TLine (${nameOf(c)})` : undefined);
  const stroke = useMemo(() => colourToCss(c["Pen.Color"] ?? "clBlack", log), [c, log]);
  const common = useCommonProps(c, undefined, { backgroundColor: "transparent" });
  if (!points) return null;
  return (
    <svg {...common}>
      <polyline
        points={points.map(([x, y]) => `${x},${y}`).join(" ")}
        stroke={stroke}
        strokeWidth={penWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
        fill="none"
      />
    </svg>
  );
}

/** A binary text (one character per byte) as base64. */
const base64Of = (binary: string) => btoa(Array.from(binary, (ch) => String.fromCharCode(ch.charCodeAt(0) & 0xff)).join(""));

function Image({ c }: { c: DffComponent }) {
  useLogOnce(c.Children.length > 0 ? `Children not impelemented for ${c.Type} (${nameOf(c)})` : undefined);
  const source = useMemo(() => `data:image/bmp;base64,${base64Of(String(c["Picture.Data"] ?? "").slice(12))}`, [c]);
  return <img {...useCommonProps(c)} alt="DFF Image" src={source} />;
}
