import {
  arrow,
  autoUpdate,
  flip,
  FloatingArrow,
  FloatingPortal,
  offset,
  shift,
  useDismiss,
  useFloating,
  useFocus,
  useHover,
  useInteractions,
  useRole,
  type Placement,
} from "@floating-ui/react";
import { useRef, useState, type ReactNode } from "react";
import { cx } from "./cx";
import { usePortalRoot } from "./PortalRoot";

/** Floating layers keep this distance from the window's edges. */
export const windowPadding = 12;

export interface TooltipProps {
  content: ReactNode;
  children: ReactNode;
  placement?: Placement;
  fallbackPlacements?: Placement[];
  /** An inline trigger (a span) instead of a block (a div). */
  inline?: boolean;
  /** "hover" (the default) shows it while hovered; a boolean shows or hides it by that alone. */
  enabled?: "hover" | boolean;
}

interface FloatingTextProps extends TooltipProps {
  large?: boolean;
  offsets?: Partial<Record<Placement, number>>;
}

function FloatingText({
  content,
  children,
  placement = "top",
  fallbackPlacements = ["bottom", "left", "right"],
  inline,
  enabled = "hover",
  large,
  offsets,
}: FloatingTextProps) {
  const [hoverOpen, setHoverOpen] = useState(false);
  const open = enabled === "hover" ? hoverOpen : enabled;
  const arrowRef = useRef<SVGSVGElement>(null);
  const arrowWidth = large ? 22 : 10;
  const arrowHeight = large ? 11 : 5;
  const {
    refs,
    floatingStyles,
    context,
    placement: actual,
  } = useFloating({
    open,
    onOpenChange: setHoverOpen,
    placement,
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(({ placement: p }) => (offsets?.[p] ?? 0) + arrowHeight + 2),
      flip({ fallbackPlacements, padding: windowPadding }),
      shift({ padding: windowPadding }),
      arrow({ element: arrowRef }),
    ],
  });
  const hover = useHover(context, { enabled: enabled === "hover", delay: { open: 200, close: 0 } });
  const focus = useFocus(context, { enabled: enabled === "hover" });
  // A press on the trigger closes it too: a trigger that a double click covers or hides sees no
  // pointer leave.
  const dismiss = useDismiss(context, { enabled: enabled === "hover", referencePress: true });
  const role = useRole(context, { role: "tooltip" });
  const { getReferenceProps, getFloatingProps } = useInteractions([hover, focus, dismiss, role]);
  const root = usePortalRoot();
  const Trigger = inline ? "span" : "div";
  return (
    <>
      <Trigger ref={refs.setReference} className={inline ? "inline" : undefined} {...getReferenceProps()}>
        {children}
      </Trigger>
      {open && (
        <FloatingPortal root={root ?? undefined}>
          <div
            ref={refs.setFloating}
            style={floatingStyles}
            data-placement={actual}
            className={cx(
              "z-50 max-w-xs whitespace-pre-line rounded-sm bg-moon text-sm text-gray-dark shadow-lg",
              large ? "p-2" : "px-2 py-1",
            )}
            {...getFloatingProps()}
          >
            {content}
            <FloatingArrow ref={arrowRef} context={context} width={arrowWidth} height={arrowHeight} fill="#d1d2d4" />
          </div>
        </FloatingPortal>
      )}
    </>
  );
}

/** Text on a moon ground beside its trigger, 200 ms after the pointer entered it; gone when the pointer or the focus leaves or the trigger is pressed. */
export function Tooltip(props: TooltipProps) {
  return <FloatingText {...props} />;
}

export interface LargeTooltipProps extends TooltipProps {
  /** Extra distance from the trigger, per placement. */
  offsets?: Partial<Record<Placement, number>>;
}

export function LargeTooltip({ placement = "left", fallbackPlacements = ["bottom", "top"], ...props }: LargeTooltipProps) {
  return <FloatingText {...props} placement={placement} fallbackPlacements={fallbackPlacements} large />;
}
