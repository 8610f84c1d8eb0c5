import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type KeyboardEvent } from "react";
import { NumberGrid, NumberGridCell } from "./NumberGrid";
import { DropDownLayer, escapedLayer } from "./DropDown";
import { Input } from "./Input";
import { applyStroke, formatRanges, parseRanges, sameNumbers, twoDigits } from "./numberRanges";

interface CommonProps {
  /** The numbers offered, in order. */
  options: number[];
  disabledOptions?: ReadonlySet<number>;
  /** Called after a number was chosen with Enter or a click. */
  onOptionChosen?: () => void;
  placeholder?: string;
  disabled?: boolean;
  id?: string;
  className?: string;
}

export interface SingleNumberPickerProps extends CommonProps {
  mode: "single";
  value: number | undefined;
  onSelect: (value: number | undefined) => void;
}

export interface RangesNumberPickerProps extends CommonProps {
  mode: "ranges";
  value: number[];
  onSelect: (value: number[]) => void;
}

export type NumberPickerProps = SingleNumberPickerProps | RangesNumberPickerProps;

export interface NumberPickerHandle {
  focus(): void;
  blur(): void;
}

/** Numbers (mode "single") or sets of numbers (mode "ranges") picked in a grid or typed. */
export const NumberPicker = forwardRef<NumberPickerHandle, NumberPickerProps>(function NumberPicker(props, handle) {
  const { options, disabledOptions, onOptionChosen, placeholder, disabled, id, className } = props;
  const single = props.mode === "single";
  const shownText = (v: NumberPickerProps["value"]) =>
    single ? (v === undefined ? "" : twoDigits(v as number)) : formatRanges(v as number[]);

  const [text, setText] = useState(() => shownText(props.value));
  const [open, setOpen] = useState(false);
  const [visited, setVisited] = useState(false);
  const [stroke, setStroke] = useState<{ first: number; numbers: number[] }>();
  const input = useRef<HTMLInputElement | null>(null);

  useImperativeHandle(handle, () => ({
    focus: () => input.current?.focus(),
    blur: () => input.current?.blur(),
  }));

  // A change from outside rewrites the text, unless the text already reads as that value.
  const valueKey = JSON.stringify(props.value);
  useEffect(() => {
    if (single) {
      if (candidateOf(text) !== props.value) setText(shownText(props.value));
    } else if (!sameNumbers(parseRanges(text, options), props.value as number[])) {
      setText(shownText(props.value));
    }
    // Runs for changes of the value only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [valueKey]);

  function candidateOf(t: string): number | undefined {
    const trimmed = t.trim();
    if (!/^\d+$/.test(trimmed)) return undefined;
    const n = Number(trimmed);
    return options.includes(n) ? n : undefined;
  }

  const rangesValue = single ? [] : (props.value as number[]);
  const marked = single
    ? new Set(props.value === undefined ? [] : [props.value as number])
    : new Set(stroke ? applyStroke(rangesValue, options, stroke) : rangesValue);

  const selectSingle = (n: number | undefined) => (props as SingleNumberPickerProps).onSelect(n);
  // Typed text stays as typed until it is taken: a chosen number then reads with two digits.
  const commitSingle = () => {
    const n = candidateOf(text);
    if (n !== undefined) setText(twoDigits(n));
    selectSingle(n);
  };
  const selectRanges = (ns: number[]) => (props as RangesNumberPickerProps).onSelect(ns);

  // A stroke ends where the mouse button is released, inside the grid or not.
  useEffect(() => {
    if (!stroke) return;
    const end = () => {
      const chosen = applyStroke(rangesValue, options, stroke);
      setStroke(undefined);
      setText(formatRanges(chosen));
      if (!sameNumbers(chosen, rangesValue)) selectRanges(chosen);
      input.current?.focus();
    };
    window.addEventListener("mouseup", end, { once: true });
    return () => window.removeEventListener("mouseup", end);
  });

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (escapedLayer(open && !disabled, () => setOpen(false), e) || e.key !== "Enter") return;
    e.preventDefault();
    if (single) {
      setVisited(true);
      commitSingle();
    } else {
      selectRanges([...marked].sort((a, b) => options.indexOf(a) - options.indexOf(b)));
    }
    setOpen(false);
    onOptionChosen?.();
  };

  const candidate = single ? candidateOf(text) : undefined;
  const inError =
    visited &&
    (single ? candidate === undefined || (disabledOptions?.has(candidate) ?? false) : rangesValue.some((n) => disabledOptions?.has(n)));

  return (
    <>
      <Input
        ref={input}
        id={id}
        type={single ? "number" : "text"}
        value={text}
        placeholder={placeholder}
        disabled={disabled}
        error={inError}
        autoComplete="off"
        className={className}
        onFocus={(e) => {
          e.target.select();
          setOpen(true);
        }}
        onMouseDown={() => setOpen(true)}
        onBlur={() => {
          setVisited(true);
          if (single) commitSingle();
        }}
        onChange={(e) => {
          const next = e.target.value;
          setText(next);
          if (!single) {
            const parsed = parseRanges(next, options);
            if (!sameNumbers(parsed, rangesValue)) selectRanges(parsed);
          }
        }}
        onKeyDown={onKeyDown}
      />
      {open && !disabled && (
        <DropDownLayer anchor={input} onClose={() => setOpen(false)}>
          {(layer) => (
            <NumberGrid ref={layer.ref} style={layer.style} className="z-50 shadow-lg" {...layer.props()}>
              {options.map((n) => (
                <NumberGridCell
                  key={n}
                  selected={marked.has(n)}
                  disabled={disabledOptions?.has(n)}
                  data-number={n}
                  // Keep the focus in the input while the grid is used.
                  onMouseDown={(e) => {
                    e.preventDefault();
                    if (!single && e.button === 0) setStroke({ first: n, numbers: [n] });
                  }}
                  onMouseEnter={() => {
                    if (stroke && !stroke.numbers.includes(n)) setStroke({ ...stroke, numbers: [...stroke.numbers, n] });
                  }}
                  onClick={() => {
                    if (!single) return;
                    setText(twoDigits(n));
                    setVisited(true);
                    selectSingle(n);
                    setOpen(false);
                    onOptionChosen?.();
                  }}
                >
                  {twoDigits(n)}
                </NumberGridCell>
              ))}
            </NumberGrid>
          )}
        </DropDownLayer>
      )}
    </>
  );
});
NumberPicker.displayName = "NumberPicker";
