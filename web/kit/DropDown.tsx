import { autoUpdate, flip, FloatingPortal, offset, shift, size, useDismiss, useFloating, useInteractions } from "@floating-ui/react";
import { useLayoutEffect, type CSSProperties, type HTMLProps, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { usePortalRoot } from "./PortalRoot";
import { windowPadding } from "./Tooltip";

/** What the layer's own element takes: its ref, its place and its event handlers. */
export interface DropDownElement {
  ref: (element: HTMLElement | null) => void;
  style: CSSProperties;
  props: (own?: HTMLProps<HTMLElement>) => Record<string, unknown>;
}

export interface DropDownLayerProps {
  /** The element the layer hangs from. */
  anchor: RefObject<HTMLElement | null>;
  /** A press outside the anchor and the layer, or Escape. */
  onClose: () => void;
  /** At least as wide as the anchor. */
  matchWidth?: boolean;
  children: (layer: DropDownElement) => ReactNode;
}

/**
 * A layer below its anchor (above when there is no room), shifted to stay inside the window, as
 * high as the room allows, closed by a press outside or Escape. Drawn only while open, so that a
 * closed list or picker costs its field nothing but the field itself.
 */
export function DropDownLayer({ anchor, onClose, matchWidth = false, children }: DropDownLayerProps) {
  const floating = useFloating({
    open: true,
    onOpenChange: (open) => open || onClose(),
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
  const { setReference } = floating.refs;
  useLayoutEffect(() => setReference(anchor.current), [anchor, setReference]);
  const dismiss = useDismiss(floating.context, { outsidePressEvent: "mousedown" });
  const { getFloatingProps } = useInteractions([dismiss]);
  const root = usePortalRoot();
  return (
    <FloatingPortal root={root ?? undefined}>
      {children({ ref: floating.refs.setFloating, style: floating.floatingStyles, props: getFloatingProps })}
    </FloatingPortal>
  );
}

/**
 * Escape on the anchor of an open layer closes that layer alone: the key goes no further, so a
 * dialog around it stays open. Tells whether it did.
 */
export function escapedLayer(open: boolean, close: () => void, e: KeyboardEvent): boolean {
  if (!open || e.key !== "Escape" || e.nativeEvent.isComposing) return false;
  e.stopPropagation();
  close();
  return true;
}
