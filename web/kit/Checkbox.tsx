import type { InputHTMLAttributes, ReactNode } from "react";
import { cx } from "./cx";
import { Icons } from "./Icons";

type InputAttributes = Omit<InputHTMLAttributes<HTMLInputElement>, "type">;

export interface BareCheckboxProps extends InputAttributes {
  /** Checked in the current colour instead of primary. */
  colorOnChecked?: boolean;
}

/**
 * The engine's own control, invisible over a bordered shape whose fill grows in when checked; a
 * thin moon ring while it has the keyboard focus.
 */
function BareChoice({
  type,
  shape,
  tone,
  fill,
  className,
  checked,
  disabled,
  ...props
}: InputAttributes & { type: "checkbox" | "radio"; shape: string; tone: string; fill: ReactNode }) {
  return (
    <span className={cx("relative inline-flex h-4 w-4 shrink-0", className)}>
      <input
        type={type}
        checked={checked}
        disabled={disabled}
        className="peer absolute inset-0 m-0 cursor-pointer opacity-0 disabled:cursor-not-allowed"
        {...props}
      />
      <span
        className={cx(
          "pointer-events-none absolute inset-0 border-2 peer-focus-visible:ring-1 peer-focus-visible:ring-moon",
          shape,
          checked ? `border-current ${tone}` : "border-moon",
        )}
      />
      <span className={cx("pointer-events-none absolute inset-0 flex transition-transform duration-100", tone, !checked && "scale-0")}>
        {fill}
      </span>
    </span>
  );
}

const primaryTone = (disabled?: boolean) => (disabled ? "text-primary-disabled" : "text-primary");

/** A square check box whose check mark grows in; in primary, or the current colour when asked. */
export function BareCheckbox({ colorOnChecked, ...props }: BareCheckboxProps) {
  return (
    <BareChoice
      type="checkbox"
      shape="rounded-xs"
      tone={colorOnChecked ? "text-current" : primaryTone(props.disabled)}
      fill={<Icons.FilledCheckmark size="100%" />}
      {...props}
    />
  );
}
BareCheckbox.displayName = "BareCheckbox";

export interface CheckboxProps extends InputAttributes {
  children?: ReactNode;
}

/** A label row: the bare control and the content, with a translucent hover and press. */
function ChoiceRow({
  title,
  disabled,
  control,
  children,
}: {
  title?: string;
  disabled?: boolean;
  control: ReactNode;
  children?: ReactNode;
}) {
  return (
    <label
      title={title}
      className={cx(
        "inline-flex cursor-pointer select-none items-center gap-2 rounded-sm px-1 py-0.5",
        disabled ? "cursor-not-allowed opacity-50" : "hover:bg-moon-thin/20 active:bg-moon-thin/40",
      )}
    >
      {control}
      <span>{children}</span>
    </label>
  );
}

export function Checkbox({ children, title, disabled, ...props }: CheckboxProps) {
  return (
    <ChoiceRow title={title} disabled={disabled} control={<BareCheckbox disabled={disabled} {...props} />}>
      {children}
    </ChoiceRow>
  );
}
Checkbox.displayName = "Checkbox";

/** A round radio button whose dot grows in when checked. */
export function BareRadio(props: InputAttributes) {
  return (
    <BareChoice
      type="radio"
      shape="rounded-full"
      tone={primaryTone(props.disabled)}
      fill={<span className="m-[3px] flex-1 rounded-full bg-current" />}
      {...props}
    />
  );
}
BareRadio.displayName = "BareRadio";

export function Radio({ children, title, disabled, ...props }: CheckboxProps) {
  return (
    <ChoiceRow title={title} disabled={disabled} control={<BareRadio disabled={disabled} {...props} />}>
      {children}
    </ChoiceRow>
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
        <span
          className={cx(
            "absolute h-4 w-4 rounded-full shadow transition-transform duration-100",
            checked ? "translate-x-4 bg-primary" : "bg-moon",
          )}
        />
      </span>
    </label>
  );
}
ToggleSwitch.displayName = "ToggleSwitch";
