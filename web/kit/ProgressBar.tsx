import { cx } from "./cx";

/** A track filled to value (0..1); without a value an indeterminate bar runs. */
export function ProgressBar({ value, large }: { value?: number; large?: boolean }) {
  const determinate = value !== undefined;
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={1}
      aria-valuenow={determinate ? value : undefined}
      className={cx("relative w-full overflow-hidden rounded-full bg-black/40", large ? "h-6" : "h-4")}
    >
      {determinate ? (
        <div className="h-full rounded-full bg-primary" style={{ width: `${Math.min(Math.max(value, 0), 1) * 100}%` }} />
      ) : (
        <div className="absolute inset-y-0 animate-indeterminate rounded-full bg-primary" />
      )}
    </div>
  );
}
