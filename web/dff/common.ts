import { useMemo, type CSSProperties } from "react";
import { cx } from "../kit";
import { useLoggerContext } from "./contexts";
import type { DffComponent } from "./schema";
import { layoutStyle } from "./style";

/** The attributes every component's element gets: layout style, tooltip, type and classes. */
export function useCommonProps(c: DffComponent, classes?: string, own?: CSSProperties) {
  const log = useLoggerContext();
  const layout = useMemo(() => layoutStyle(c, log), [c, log]);
  return {
    style: { ...layout, ...own },
    title: c.ShowHint === true && typeof c.Hint === "string" ? c.Hint : undefined,
    "data-type": c.Type,
    className: cx(classes, "dff-elem"),
  };
}
