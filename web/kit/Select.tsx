import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { cx } from "./cx";
import { DropDownLayer, escapedLayer } from "./DropDown";
import { Icons } from "./Icons";
import { Typeahead } from "./typeahead";

export interface SelectOption<T> {
  value: T;
  label: string;
  title?: string;
}

export interface SelectProps<T> {
  options: readonly SelectOption<T>[];
  value?: T;
  onChange?: (value: T) => void;
  id?: string;
  label?: string;
  compact?: boolean;
  onLight?: boolean;
  customSpacing?: boolean;
  disabled?: boolean;
  placeholder?: string;
}

const isPrintable = (e: KeyboardEvent) => e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;

/** A single choice from a list box that opens below the button. */
export function Select<T>({ options, value, onChange, id, label, compact, onLight, customSpacing, disabled, placeholder }: SelectProps<T>) {
  const [open, setOpen] = useState(false);
  const chosenIndex = options.findIndex((o) => o.value === value);
  const [active, setActive] = useState(Math.max(chosenIndex, 0));
  const typeahead = useRef(new Typeahead(750));
  const list = useRef<HTMLUListElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  const listId = useId();

  useEffect(() => {
    if (open) {
      setActive(Math.max(chosenIndex, 0));
      list.current?.focus();
    }
    // Only when the list opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  useEffect(() => {
    if (!open || !list.current) return;
    list.current.querySelector(`[data-index="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, active]);

  const choose = (index: number) => {
    const option = options[index];
    if (!option) return;
    onChange?.(option.value);
    setOpen(false);
    button.current?.focus();
  };

  const search = (char: string) =>
    Typeahead.find(
      options.map((o) => o.label),
      typeahead.current.type(char),
    );

  const onButtonKey = (e: KeyboardEvent) => {
    if (escapedLayer(open, () => setOpen(false), e)) return;
    if (disabled || open || !isPrintable(e) || e.key === " ") return;
    // While closed, typing chooses the first match at once.
    const found = search(e.key);
    e.preventDefault();
    if (found >= 0) onChange?.(options[found]!.value);
  };

  const onListKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive((i) => Math.min(i + 1, options.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      choose(active);
    } else if (e.key === " " && !typeahead.current.typing()) {
      e.preventDefault();
      choose(active);
    } else if (isPrintable(e)) {
      e.preventDefault();
      const found = search(e.key);
      if (found >= 0) setActive(found);
    }
  };

  const chosen = options[chosenIndex];
  const shown = chosen ? (chosen.title ?? chosen.label) : (placeholder ?? "\u00a0");

  return (
    <div className={cx("relative flex flex-col", !compact && !customSpacing && label && "pt-6")}>
      {label && chosen && (
        <span className={cx("absolute left-0 top-0 text-xs", compact && "hidden", onLight ? "text-gray" : "text-moon/75")}>{label}</span>
      )}
      <button
        ref={button}
        id={id}
        type="button"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-label={label}
        onMouseDown={(e) => {
          if (e.button !== 0 || disabled) return;
          e.preventDefault();
          setOpen((o) => !o);
        }}
        onClick={(e) => {
          // A click from the keyboard (Enter or Space on the button).
          if (e.detail === 0 && !disabled) setOpen((o) => !o);
        }}
        onKeyDown={onButtonKey}
        className={cx(
          "flex w-full min-w-0 items-center justify-between gap-2 rounded-sm px-2 py-1 text-left outline-none focus-visible:ring-1",
          onLight ? "bg-gray/10 text-gray-dark focus-visible:ring-gray" : "bg-moon/10 text-moon focus-visible:ring-moon",
          disabled && "cursor-not-allowed opacity-50",
          !chosen && "text-moon/50",
        )}
      >
        <span className="truncate">{shown}</span>
        <Icons.ExpandDown className={cx("shrink-0 transition-transform", open && "rotate-180")} />
      </button>
      {open && (
        <DropDownLayer anchor={button} onClose={() => setOpen(false)} matchWidth>
          {(layer) => (
            <ul
              ref={(el) => {
                list.current = el;
                layer.ref(el);
              }}
              id={listId}
              role="listbox"
              tabIndex={-1}
              aria-activedescendant={`${listId}-${active}`}
              style={layer.style}
              {...layer.props({ onKeyDown: onListKey })}
              className="z-50 overflow-auto rounded-sm border border-moon-thin bg-gray-dark py-1 text-moon shadow-lg outline-none"
            >
              {options.map((option, index) => (
                <li
                  key={String(option.value)}
                  id={`${listId}-${index}`}
                  data-index={index}
                  role="option"
                  aria-selected={index === chosenIndex}
                  data-active={index === active || undefined}
                  title={option.title}
                  onMouseEnter={() => setActive(index)}
                  onClick={() => choose(index)}
                  className={cx(
                    "cursor-pointer whitespace-nowrap px-3 py-1",
                    index === active && "bg-moon-thin",
                    index === chosenIndex && "font-bold text-primary",
                  )}
                >
                  {option.label}
                </li>
              ))}
            </ul>
          )}
        </DropDownLayer>
      )}
    </div>
  );
}
