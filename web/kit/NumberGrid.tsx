import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { cx } from "./cx";

// The pop-up grid of a NumberPicker: ten numbers a row, each a button that shows whether it is
// selected.

export const NumberGrid = forwardRef<HTMLDivElement, { children?: ReactNode; className?: string; style?: React.CSSProperties }>(
  function NumberGrid({ children, className, style }, ref) {
    return (
      <div
        ref={ref}
        style={style}
        className={cx("grid grid-cols-10 gap-1 overflow-auto rounded-md border border-moon-thin bg-gray-dark p-2", className)}
      >
        {children}
      </div>
    );
  },
);
NumberGrid.displayName = "NumberGrid";

export function NumberGridCell({
  selected,
  children,
  className,
  ...props
}: ButtonHTMLAttributes<HTMLButtonElement> & { selected?: boolean }) {
  return (
    <button
      type="button"
      tabIndex={-1}
      className={cx(
        "flex h-6 w-6 select-none items-center justify-center rounded-sm text-xs disabled:opacity-40",
        selected ? "bg-moon text-gray-dark" : "border border-moon text-moon hover:border-white",
        className,
      )}
      {...props}
    >
      {children}
    </button>
  );
}
NumberGridCell.displayName = "NumberGridCell";
