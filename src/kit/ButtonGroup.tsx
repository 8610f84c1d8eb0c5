import { motion } from "motion/react";
import { useId } from "react";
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
  const group = useId();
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
              <motion.span
                layoutId={`${group}-highlight`}
                transition={{ duration: 0.1 }}
                className={cx("absolute inset-0 rounded-sm", disabled ? "bg-primary-disabled" : "bg-primary")}
              />
            )}
            <span className="relative">{option.label}</span>
          </button>
        );
      })}
    </div>
  );
}
