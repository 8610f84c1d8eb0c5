import { useRef, useState, type ChangeEvent } from "react";
import { cx } from "./cx";
import { textFieldError } from "./textValidation";

export interface TextInputProps {
  value?: string;
  label?: string;
  labelPlacement?: "above" | "placeholder";
  id?: string;
  type?: string;
  errorMessage?: string;
  warningMessage?: string;
  maxLength?: number;
  min?: number;
  max?: number;
  disabled?: boolean;
  required?: boolean;
  pattern?: string;
  onChange?: (value: string, event?: ChangeEvent<HTMLInputElement>) => void;
  onError?: (error: boolean) => void;
  compact?: boolean;
  trim?: boolean;
  className?: string;
}

/** A labelled input whose pattern and constraints are checked on every change. */
export function TextInput({
  value = "",
  label,
  labelPlacement = "above",
  id,
  type = "text",
  errorMessage,
  warningMessage,
  maxLength,
  min,
  max,
  disabled,
  required,
  pattern,
  onChange,
  onError,
  compact,
  trim,
  className,
}: TextInputProps) {
  const [text, setText] = useState(value);
  const [error, setError] = useState<string>();
  const [focused, setFocused] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  // A new value shows in the same render, so that whoever focuses or selects the field next
  // finds its text there.
  const [shownValue, setShownValue] = useState(value);
  if (value !== shownValue) {
    setShownValue(value);
    setText(value);
  }

  const change = (next: string, event?: ChangeEvent<HTMLInputElement>) => {
    setText(next);
    const found = textFieldError(next, pattern, errorMessage, input.current);
    setError(found);
    onError?.(found !== undefined);
    onChange?.(next, event);
  };

  const floating = labelPlacement === "above" && label !== undefined;
  const raised = focused || text !== "";
  const labelColour =
    error !== undefined ? "text-error" : text === "" || !focused ? "text-moon/75" : warningMessage ? "text-warning" : "text-primary";

  return (
    <div className={cx("flex flex-col", !compact && floating && "pt-6", className)}>
      <div className="relative flex flex-col">
        <input
          ref={input}
          id={id}
          type={type}
          value={text}
          disabled={disabled}
          required={required}
          maxLength={maxLength}
          min={min}
          max={max}
          aria-invalid={error !== undefined}
          placeholder={labelPlacement === "placeholder" ? label : undefined}
          onFocus={() => setFocused(true)}
          onBlur={() => {
            setFocused(false);
            if (trim) {
              const cut = text.trim();
              if (cut !== text) change(cut);
            }
          }}
          onChange={(e) => change(e.target.value, e)}
          className={cx(
            "rounded-sm bg-moon/10 px-2 py-1 text-moon outline-none focus:ring-1 disabled:cursor-not-allowed disabled:opacity-50",
            error !== undefined ? "ring-1 ring-error focus:ring-error" : warningMessage ? "focus:ring-warning" : "focus:ring-primary",
          )}
        />
        {floating && (
          <label
            htmlFor={id}
            className={cx(
              "pointer-events-none absolute left-2 top-1 whitespace-nowrap transition-transform",
              raised && "h-[14px] -translate-x-2 -translate-y-6 text-xs leading-[14px]",
              labelColour,
            )}
          >
            {label}
          </label>
        )}
      </div>
      {!compact && (
        <div className={cx("h-[1.375rem] text-xs leading-[1.375rem]", error !== undefined ? "text-error" : "text-warning")}>
          {error !== undefined ? `*${error}` : warningMessage ? `*${warningMessage}` : null}
        </div>
      )}
    </div>
  );
}
