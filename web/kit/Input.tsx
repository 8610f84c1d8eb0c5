import { forwardRef, type InputHTMLAttributes } from "react";
import { cx } from "./cx";

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  error?: boolean;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ error, className, ...props }, ref) {
  return (
    <input
      ref={ref}
      className={cx(
        "rounded-sm bg-moon/10 px-2 py-1 text-moon outline-none placeholder:text-moon/50",
        "focus:ring-1 focus:ring-moon disabled:cursor-not-allowed disabled:opacity-50",
        error && "ring-1 ring-error focus:ring-error",
        className,
      )}
      {...props}
    />
  );
});
Input.displayName = "Input";
