import { createContext, useContext, useMemo } from "react";
import { createStrictContext } from "../util/context";
import type { Logger } from "./style";

// What a form gives its components: the log, the way to open it, and the status bar's setter.

const [LoggerContext, useLoggerContext] = createStrictContext<Logger>("LoggerContext");
export { LoggerContext, useLoggerContext };

/** Opens the log panel; absent while the log is empty. */
export const ShowLogContext = createContext<(() => void) | undefined>(undefined);
export const useShowLog = () => useContext(ShowLogContext);

export type DisplayParam =
  { param: number; bitMask: string; memoryType: "mtRam" | "mtEEprom" } | { startParam: number; memoryType: "mtMemText" };

/** Inside a form: the shown parameter's setter, or null when no status bar shows it. */
export const DisplayParamContext = createContext<((shown: DisplayParam | undefined) => void) | null | undefined>(undefined);

/** Mouse handlers that show the field's parameter in the status bar while the mouse is over it. */
export function useDisplayParam(shown: DisplayParam) {
  const setter = useContext(DisplayParamContext);
  if (setter === undefined) throw new Error("No DisplayParamContext.Provider found when calling useDisplayParam");
  const key = JSON.stringify(shown);
  return useMemo(
    () => ({
      onMouseEnter: () => setter?.(JSON.parse(key) as DisplayParam),
      onMouseLeave: () => setter?.(undefined),
    }),
    [setter, key],
  );
}
