import { useLayoutEffect, useRef } from "react";
import { cx } from "./cx";

export interface ButtonGroupOption<T> {
  label: string;
  value: T;
}

export interface ButtonGroupProps<T> {
  options: ButtonGroupOption<T>[];
  value: T;
  onChange?: (value: T) => void;
  disabled?: boolean;
}

/** One button per option in a gray strip; the chosen one's highlight slides to a new choice. */
export function ButtonGroup<T>({ options, value, onChange, disabled }: ButtonGroupProps<T>) {
  const highlight = useRef<HTMLSpanElement>(null);
  // Where the highlight was drawn last: a new choice slides it from there (measured only then).
  const last = useRef<{ value: T; button: HTMLElement | null }>({ value, button: null });
  useLayoutEffect(() => {
    const from = last.current;
    const to = highlight.current?.parentElement ?? null;
    last.current = { value, button: to };
    if (from.value === value || !from.button?.isConnected || !to || !highlight.current) return;
    const dx = from.button.offsetLeft - to.offsetLeft;
    const sx = from.button.offsetWidth / (to.offsetWidth || 1);
    highlight.current.animate?.(
      [
        { transformOrigin: "left", transform: `translateX(${dx}px) scaleX(${sx})` },
        { transformOrigin: "left", transform: "none" },
      ],
      {
        duration: 100,
        easing: "ease-out",
      },
    );
  }, [value]);
  return (
    <div className={cx("inline-flex rounded-md bg-gray p-0.5", disabled && "opacity-50")} role="radiogroup">
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={String(option.value)}
            type="button"
            role="radio"
            aria-checked={chosen}
            disabled={disabled}
            onClick={() => onChange?.(option.value)}
            className={cx(
              "relative rounded-sm px-3 py-1 text-sm font-semibold",
              chosen ? "text-gray-dark" : "text-moon",
              !disabled && !chosen && "hover:bg-moon-thin",
            )}
          >
            {chosen && (
              <span ref={highlight} className={cx("absolute inset-0 rounded-sm", disabled ? "bg-primary-disabled" : "bg-primary")} />
            )}
            <span className="relative">{option.label}</span>
          </button>
        );
      })}
    </div>
  );
}
