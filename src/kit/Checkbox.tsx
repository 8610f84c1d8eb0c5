import { motion } from "motion/react";
import type { InputHTMLAttributes, ReactNode } from "react";
import { cx } from "./cx";
import { Icons } from "./Icons";

type InputAttributes = Omit<InputHTMLAttributes<HTMLInputElement>, "type">;

export interface BareCheckboxProps extends InputAttributes {
  /** Checked in the current colour instead of primary. */
  colorOnChecked?: boolean;
}

/** The engine's check box drawn as a bordered square whose check mark grows in when checked. */
export function BareCheckbox({ colorOnChecked, className, checked, disabled, ...props }: BareCheckboxProps) {
  const tone = colorOnChecked ? "text-current" : disabled ? "text-primary-disabled" : "text-primary";
  return (
    <span className={cx("relative inline-flex h-4 w-4 shrink-0", className)}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        className="peer absolute inset-0 m-0 cursor-pointer opacity-0 disabled:cursor-not-allowed"
        {...props}
      />
      <span
        className={cx(
          "pointer-events-none absolute inset-0 rounded-xs border-2 peer-focus-visible:ring-1 peer-focus-visible:ring-moon",
          checked ? (colorOnChecked ? "border-current" : disabled ? "border-primary-disabled" : "border-primary") : "border-moon",
        )}
      />
      <motion.span
        className={cx("pointer-events-none absolute inset-0 flex", tone)}
        initial={false}
        animate={{ scale: checked ? 1 : 0 }}
        transition={{ duration: 0.1 }}
      >
        <Icons.FilledCheckmark size="100%" />
      </motion.span>
    </span>
  );
}
BareCheckbox.displayName = "BareCheckbox";

export interface CheckboxProps extends InputAttributes {
  children?: ReactNode;
}

export function Checkbox({ children, title, disabled, ...props }: CheckboxProps) {
  return (
    <label
      title={title}
      className={cx(
        "inline-flex cursor-pointer select-none items-center gap-2 rounded-sm px-1 py-0.5",
        disabled ? "cursor-not-allowed opacity-50" : "hover:bg-moon-thin/20 active:bg-moon-thin/40",
      )}
    >
      <BareCheckbox disabled={disabled} {...props} />
      <span>{children}</span>
    </label>
  );
}
Checkbox.displayName = "Checkbox";

export function BareRadio({ className, checked, disabled, ...props }: InputAttributes) {
  return (
    <span className={cx("relative inline-flex h-4 w-4 shrink-0", className)}>
      <input
        type="radio"
        checked={checked}
        disabled={disabled}
        className="peer absolute inset-0 m-0 cursor-pointer opacity-0 disabled:cursor-not-allowed"
        {...props}
      />
      <span
        className={cx(
          "pointer-events-none absolute inset-0 rounded-full border-2 peer-focus-visible:ring-1 peer-focus-visible:ring-moon",
          checked ? (disabled ? "border-primary-disabled" : "border-primary") : "border-moon",
        )}
      />
      <motion.span
        className={cx("pointer-events-none absolute inset-[3px] rounded-full", disabled ? "bg-primary-disabled" : "bg-primary")}
        initial={false}
        animate={{ scale: checked ? 1 : 0 }}
        transition={{ duration: 0.1 }}
      />
    </span>
  );
}
BareRadio.displayName = "BareRadio";

export function Radio({ children, title, disabled, ...props }: CheckboxProps) {
  return (
    <label
      title={title}
      className={cx(
        "inline-flex cursor-pointer select-none items-center gap-2 rounded-sm px-1 py-0.5",
        disabled ? "cursor-not-allowed opacity-50" : "hover:bg-moon-thin/20 active:bg-moon-thin/40",
      )}
    >
      <BareRadio disabled={disabled} {...props} />
      <span>{children}</span>
    </label>
  );
}
Radio.displayName = "Radio";

/** A picture choice: a hidden radio button, the title as a pill above the picture. */
export function RadioImage({ title, children, checked, disabled, ...props }: InputAttributes & { children?: ReactNode }) {
  return (
    <label className={cx("inline-flex cursor-pointer flex-col items-center gap-2", disabled && "cursor-not-allowed opacity-50")}>
      <input type="radio" className="peer sr-only" checked={checked} disabled={disabled} {...props} />
      <span
        className={cx(
          "rounded-full px-3 py-0.5 text-sm font-semibold peer-focus-visible:ring-1 peer-focus-visible:ring-moon",
          checked ? "bg-primary text-gray-dark" : "border border-moon text-moon",
        )}
      >
        {title}
      </span>
      {children}
    </label>
  );
}
RadioImage.displayName = "RadioImage";

export function ToggleSwitch({ children, checked, disabled, ...props }: InputAttributes & { children?: ReactNode }) {
  return (
    <label className={cx("inline-flex cursor-pointer select-none items-center gap-3", disabled && "cursor-not-allowed opacity-50")}>
      <span>{children}</span>
      <span className="relative inline-flex h-4 w-8 shrink-0 items-center">
        <input type="checkbox" role="switch" className="peer sr-only" checked={checked} disabled={disabled} {...props} />
        <span
          className={cx(
            "absolute inset-x-0 h-3 rounded-full peer-focus-visible:ring-1 peer-focus-visible:ring-moon",
            checked ? "bg-primary/50" : "bg-moon-thin",
          )}
        />
        <motion.span
          className={cx("absolute h-4 w-4 rounded-full shadow", checked ? "bg-primary" : "bg-moon")}
          initial={false}
          animate={{ x: checked ? 16 : 0 }}
          transition={{ duration: 0.1 }}
        />
      </span>
    </label>
  );
}
ToggleSwitch.displayName = "ToggleSwitch";
