import type { ReactNode } from "react";
import { ProgressBar } from "./ProgressBar";

/** A view at work: its line of text above a running bar, announced as a status. */
export function BusyLine({ children }: { children?: ReactNode }) {
  return (
    <div role="status" aria-busy="true" data-testid="busy" className="flex w-full max-w-md flex-col gap-2 p-4">
      {children && <span>{children}</span>}
      <ProgressBar />
    </div>
  );
}
