import { autoUpdate, flip, offset, shift, size, useDismiss, useFloating, useInteractions } from "@floating-ui/react";
import { windowPadding } from "./Tooltip";

/**
 * A layer below its reference (above when there is no room), shifted to stay inside the window,
 * as high as the room allows, closed by a press outside or Escape.
 */
export function useDropDown(open: boolean, setOpen: (open: boolean) => void, { matchWidth = false } = {}) {
  const floating = useFloating({
    open,
    onOpenChange: setOpen,
    placement: "bottom-start",
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(4),
      flip({ padding: windowPadding }),
      size({
        padding: windowPadding,
        apply({ rects, availableHeight, elements }) {
          if (matchWidth) elements.floating.style.minWidth = `${rects.reference.width}px`;
          elements.floating.style.maxHeight = `${Math.max(availableHeight, 0)}px`;
        },
      }),
      shift({ padding: windowPadding }),
    ],
  });
  const dismiss = useDismiss(floating.context, { outsidePressEvent: "mousedown" });
  return { ...floating, ...useInteractions([dismiss]) };
}
