import { useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import type { BusResult } from "../client";
import { BareCheckbox, BareRadio } from "../kit";
import { useParameterBit, useParameterString, useParameterWord, useTypeEnquiry, memOf, parameterOf } from "./bindings";
import { useCommonProps } from "./common";
import { useDisplayParam, useLoggerContext } from "./contexts";
import { depositMaskedBits, extractMaskedBits, type FieldWidth } from "./mask";
import { checkNumeric, formatNumeric, normaliseInput, rawFromText, type NumericFormat, type NumericType } from "./numeric";
import type { DffComponent } from "./schema";
import { colourToCss } from "./style";

// The fields bound to the unit's parameters.

type Render = (c: DffComponent) => ReactNode;
const children = (c: DffComponent, render: Render) => c.Children.map(render);
const str = (v: unknown) => (typeof v === "string" ? v : undefined);
const num = (v: unknown) => (typeof v === "number" ? v : undefined);

/** Logs, once per field, a "ParameterNr" the server cannot take. */
function useParameter(c: DffComponent) {
  const log = useLoggerContext();
  const parameter = parameterOf(c.ParameterNr);
  useEffect(() => {
    if (parameter === undefined) log(`Invalid ParameterNr ${JSON.stringify(c.ParameterNr)} (${c.Name ?? "undefined"})`);
  }, [parameter, c, log]);
  return parameter;
}

const writable = (c: DffComponent) => c.CommType !== "ctRead";
const fieldMemory = (c: DffComponent) => (c.MemoryType === "mtEEprom" ? "mtEEprom" : "mtRam");

/** The two words of a 32-bit field as one state: the first error, absent while either is. */
function combine(high: BusResult<number> | undefined, low: BusResult<number> | undefined): BusResult<number> | undefined {
  if (high?.type === "error") return high;
  if (low?.type === "error") return low;
  if (!high || !low) return undefined;
  return { type: "ok", value: high.value * 65536 + low.value };
}

export function NumericEdit({ c, render }: { c: DffComponent; render: Render }) {
  const log = useLoggerContext();
  const width: FieldWidth = c.Type === "TVSEdit32" ? 32 : 16;
  const mem = memOf(c.MemoryType);
  const parameter = useParameter(c);
  const [first, writeFirst] = useParameterWord(mem, parameter);
  const [second, writeSecond] = useParameterWord(mem, width === 32 && parameter !== undefined ? parameter + 1 : undefined);
  const state = width === 32 ? combine(first, second) : first;
  const mask = String(c.ParamMaskStr);
  const format: NumericFormat = {
    type: c.NumericType as NumericType,
    mask,
    width,
    scale: num(c.Scale) ?? 1,
    offset: num(c.Offset),
    decimals: num(c.Decimals),
  };
  const word = state?.type === "ok" ? state.value : 0;
  const shown = formatNumeric(extractMaskedBits(word, mask, width), format);
  const [edit, setEdit] = useState<string>();
  const display = useDisplayParam({ param: parameter ?? 0, bitMask: mask, memoryType: fieldMemory(c) });

  let background: string | undefined;
  if (state?.type === "error") {
    if (c.SilentColor !== undefined) background = colourToCss(c.SilentColor, log);
  } else {
    const min = num(c.MinVal) ?? 0;
    const max = num(c.MaxVal) ?? 0;
    if (min !== max && shown.value < min) background = colourToCss(c.MinColor ?? "clWindow", log);
    if (min !== max && shown.value > max) background = colourToCss(c.MaxColor ?? "clWindow", log);
  }
  const common = useCommonProps(c, "edit", background ? { backgroundColor: background } : undefined);
  const canWrite = writable(c);

  const commit = (text: string) => {
    if (state?.type !== "ok") return;
    const raw = rawFromText(text, format);
    if (raw === undefined) return;
    const next = depositMaskedBits(raw, mask, state.value, width);
    if (width === 32) {
      writeFirst(Math.floor(next / 65536));
      writeSecond(next % 65536);
    } else {
      writeFirst(next);
    }
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      if (!e.currentTarget.reportValidity()) return;
      if (edit !== undefined) commit(edit);
      e.currentTarget.blur();
    } else if (e.key === "Escape") {
      e.currentTarget.blur();
    }
  };

  return (
    <>
      <input
        type="text"
        {...common}
        {...display}
        readOnly={!canWrite}
        value={edit ?? shown.text}
        onFocus={() => canWrite && setEdit(shown.text)}
        onBlur={(e) => {
          setEdit(undefined);
          e.currentTarget.setCustomValidity("");
        }}
        onChange={(e) => {
          if (edit === undefined) return;
          const text = normaliseInput(e.currentTarget.value, format.type);
          if (text === undefined) return;
          e.currentTarget.setCustomValidity(checkNumeric(text, format));
          setEdit(text);
        }}
        onKeyDown={onKeyDown}
      />
      {c.Children.length > 0 && (
        <div className="dff-elem" style={{ ...common.style, backgroundColor: "transparent" }}>
          {children(c, render)}
        </div>
      )}
    </>
  );
}

export function Checkbox({ c, render }: { c: DffComponent; render: Render }) {
  const log = useLoggerContext();
  const mask = String(c.ParamMaskStr);
  const parameter = useParameter(c);
  const [state, write] = useParameterBit(memOf(c.MemoryType), parameter, mask);
  const value = state?.type === "ok" ? state.value : undefined;
  const caption = str(value === undefined ? c.Caption : value ? (c.ActiveCaption ?? c.Caption) : (c.PassiveCaption ?? c.Caption));
  let background: string | undefined;
  if (state?.type === "error") {
    if (c.SilentColor !== undefined) background = colourToCss(c.SilentColor, log);
  } else if (value !== undefined && c.PassiveColor !== c.ActiveColor) {
    const colour = value ? c.ActiveColor : c.PassiveColor;
    if (colour !== undefined) background = colourToCss(colour, log);
  }
  const common = useCommonProps(c, "checkbox", {
    ...(background ? { backgroundColor: background } : {}),
    ...(c.Alignment === "taLeftJustify" ? { flexDirection: "row-reverse" } : {}),
  });
  const display = useDisplayParam({ param: parameter ?? 0, bitMask: mask, memoryType: fieldMemory(c) });
  return (
    <label {...common} {...display}>
      <BareCheckbox
        colorOnChecked
        className="!h-3 !w-3"
        checked={value === true}
        disabled={c.CommType === "ctRead"}
        onChange={(e) => write(e.currentTarget.checked)}
      />
      <span className="checkbox-label">{caption}</span>
      {children(c, render)}
    </label>
  );
}

export function RadioGroup({ c, render }: { c: DffComponent; render: Render }) {
  const mask = String(c.ParamMaskStr);
  const parameter = useParameter(c);
  const [state, write] = useParameterWord(memOf(c.MemoryType), parameter);
  const current = state?.type === "ok" ? extractMaskedBits(state.value, mask, 16) : undefined;
  const items = (c["Items.Strings"] as string[]) ?? [];
  const values = (c["Values.Strings"] as string[]) ?? [];
  const columns = Math.max(num(c.Columns) ?? 1, 1);
  const rows = Math.ceil(items.length / columns);
  const common = useCommonProps(c, "radio-group");
  const display = useDisplayParam({ param: parameter ?? 0, bitMask: mask, memoryType: fieldMemory(c) });
  return (
    <div {...common} {...display}>
      <fieldset style={{ gridTemplateColumns: `repeat(${columns}, 1fr)`, gridTemplateRows: `auto repeat(${rows}, 1fr)` }}>
        <legend>{str(c.Caption) ?? "\u200b"}</legend>
        {children(c, render)}
        {items.map((item, i) => {
          const valueText = values[i];
          const checked = valueText !== undefined && current !== undefined && parseInt(valueText, 10) === current;
          return (
            <label key={i} className="radio-item" style={{ gridColumn: Math.floor(i / rows) + 1, gridRow: (i % rows) + 2 }}>
              <BareRadio
                className="!h-3 !w-3"
                name={String(c.Name)}
                value={valueText}
                checked={checked}
                onChange={() => {
                  const value = valueText === undefined ? NaN : parseInt(valueText, 10);
                  if (state?.type === "ok" && Number.isFinite(value)) write(depositMaskedBits(value, mask, state.value, 16));
                }}
              />
              {item}
            </label>
          );
        })}
      </fieldset>
    </div>
  );
}

export function TextField({ c, render }: { c: DffComponent; render: Render }) {
  const common = useCommonProps(c);
  if (c.Children.length > 0) return <div {...common}>{children(c, render)}</div>;
  return <BoundText c={c} />;
}

function BoundText({ c }: { c: DffComponent }) {
  const parameter = useParameter(c);
  const [state, write] = useParameterString(parameter);
  const [edit, setEdit] = useState<string>();
  const common = useCommonProps(c);
  const display = useDisplayParam({ startParam: parameter ?? 0, memoryType: "mtMemText" });
  const shown = state?.type === "ok" ? state.value : "";
  return (
    <input
      type="text"
      {...common}
      {...display}
      readOnly={!writable(c)}
      value={edit ?? shown}
      onFocus={() => writable(c) && setEdit(shown)}
      onBlur={() => setEdit(undefined)}
      onChange={(e) => edit !== undefined && setEdit(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          if (edit !== undefined) write(edit);
          e.currentTarget.blur();
        } else if (e.key === "Escape") {
          e.currentTarget.blur();
        }
      }}
    />
  );
}

export function VersionIndicator({ c }: { c: DffComponent }) {
  const log = useLoggerContext();
  const state = useTypeEnquiry();
  const isOk = state?.type === "ok";
  const background = useMemo(() => colourToCss(isOk ? (c.NotSilentColor ?? "clGreen") : (c.SilentColor ?? "clRed"), log), [isOk, c, log]);
  useEffect(() => {
    if (c.Children.length > 0) log(`Children not impelemented for ${c.Type} (${c.Name ?? "undefined"})`);
  }, [c, log]);
  const common = useCommonProps(c, "version-indicator", {
    backgroundColor: background,
    ...(c.Height === undefined ? { height: 28 } : {}),
    ...(c.Width === undefined ? { width: 180 } : {}),
  });
  return <div {...common}>{isOk ? state.value : ""}</div>;
}
