import {
  FloatingFocusManager,
  FloatingOverlay,
  FloatingPortal,
  useClick,
  useDismiss,
  useFloating,
  useId,
  useInteractions,
  useMergeRefs,
  useRole,
} from "@floating-ui/react";
import {
  cloneElement,
  createContext,
  forwardRef,
  isValidElement,
  useContext,
  useEffect,
  useLayoutEffect,
  useState,
  type HTMLProps,
  type MouseEvent,
  type ReactNode,
} from "react";
import { Button, type ButtonProps } from "./Button";
import { cx } from "./cx";
import { usePortalRoot } from "./PortalRoot";

export interface DialogProps {
  children?: ReactNode;
  /** Open state kept outside; without it the dialog keeps its own. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  /** Own state only: start open. */
  initialOpen?: boolean;
  /**
   * The controls outside the panel that open and close it themselves (a selector): a press on
   * one of them is left to its own click, which would open the dialog again once the press had
   * closed it.
   */
  toggledBy?: string;
}

function useDialogState({ open: controlledOpen, onOpenChange, initialOpen = false, toggledBy }: DialogProps) {
  const [ownOpen, setOwnOpen] = useState(initialOpen);
  const [labelId, setLabelId] = useState<string>();
  const [descriptionId, setDescriptionId] = useState<string>();
  const open = controlledOpen ?? ownOpen;
  const setOpen = (value: boolean) => {
    if (controlledOpen === undefined) setOwnOpen(value);
    onOpenChange?.(value);
  };
  const floating = useFloating({ open, onOpenChange: setOpen });
  const click = useClick(floating.context, { enabled: controlledOpen === undefined });
  const dismiss = useDismiss(floating.context, {
    outsidePressEvent: "mousedown",
    outsidePress: (e) => !(toggledBy && e.target instanceof Element && e.target.closest(toggledBy)),
  });
  const role = useRole(floating.context);
  const interactions = useInteractions([click, dismiss, role]);
  return { open, setOpen, ...floating, ...interactions, labelId, descriptionId, setLabelId, setDescriptionId };
}

type DialogState = ReturnType<typeof useDialogState>;

const DialogContext = createContext<DialogState | null>(null);

function useDialog(): DialogState {
  const state = useContext(DialogContext);
  if (state === null) throw new Error("Dialog components must be wrapped in <Dialog />");
  return state;
}

export function Dialog({ children, ...options }: DialogProps) {
  const state = useDialogState(options);
  return <DialogContext.Provider value={state}>{children}</DialogContext.Provider>;
}

export interface DialogTriggerProps extends HTMLProps<HTMLElement> {
  /** Use the given child element as the trigger instead of a button of its own. */
  asChild?: boolean;
}

export const DialogTrigger = forwardRef<HTMLElement, DialogTriggerProps>(function DialogTrigger(
  { children, asChild = false, ...props },
  propRef,
) {
  const state = useDialog();
  const childRef = isValidElement(children) ? (children as { ref?: React.Ref<HTMLElement> }).ref : undefined;
  const ref = useMergeRefs([state.refs.setReference, propRef, childRef]);
  const dataState = state.open ? "open" : "closed";
  if (asChild && isValidElement(children)) {
    return cloneElement(
      children,
      state.getReferenceProps({ ref, ...props, ...(children.props as object), "data-state": dataState } as HTMLProps<Element>),
    );
  }
  return (
    <Button ref={ref as React.Ref<HTMLButtonElement>} data-state={dataState} {...(state.getReferenceProps(props) as object)}>
      {children}
    </Button>
  );
});

export interface DialogContentProps extends HTMLProps<HTMLDivElement> {
  align?: "center" | "top-right";
}

export const DialogContent = forwardRef<HTMLDivElement, DialogContentProps>(function DialogContent(
  { align = "center", className, children, ...props },
  propRef,
) {
  const state = useDialog();
  const ref = useMergeRefs([state.refs.setFloating, propRef]);
  const root = usePortalRoot();
  // A pop-up at the top right belongs to the title bar's buttons: it stands under the bar, which
  // stays in view and in reach, and a click outside it closes it and still does what it aimed at.
  const popUp = align === "top-right" && state.open;
  const top = useViewTop(popUp ? root : null);
  useWheelKeptInside(popUp ? state.elements.floating : null);
  if (!state.open) return null;
  return (
    <FloatingPortal root={root ?? undefined}>
      <FloatingOverlay
        lockScroll
        style={popUp ? { top } : undefined}
        className={cx(
          "z-50 flex bg-gray-dark/40 backdrop-blur-[2px]",
          popUp ? "pointer-events-none items-start justify-end" : "items-center justify-center",
        )}
      >
        <FloatingFocusManager context={state.context}>
          <div
            ref={ref}
            aria-labelledby={state.labelId}
            aria-describedby={state.descriptionId}
            className={cx(
              "m-2 rounded-lg border border-moon bg-gray-dark p-4 text-moon shadow-2xl",
              popUp && "pointer-events-auto",
              className,
            )}
            {...state.getFloatingProps(props)}
          >
            {children}
          </div>
        </FloatingFocusManager>
      </FloatingOverlay>
    </FloatingPortal>
  );
});

/** Where the window's view begins under the title bar: the top of the floating layer's own parent. */
function useViewTop(layer: HTMLElement | null): number {
  const [top, setTop] = useState(0);
  useLayoutEffect(() => {
    if (layer) setTop(layer.parentElement?.getBoundingClientRect().top ?? 0);
  }, [layer]);
  return top;
}

/** While the panel is there, the wheel scrolls nothing outside it, as it would not under an overlay that takes the pointer. */
function useWheelKeptInside(panel: HTMLElement | null) {
  useEffect(() => {
    if (!panel) return;
    const stop = (e: WheelEvent) => {
      if (!(e.target instanceof Node && panel.contains(e.target))) e.preventDefault();
    };
    document.addEventListener("wheel", stop, { capture: true, passive: false });
    return () => document.removeEventListener("wheel", stop, { capture: true });
  }, [panel]);
}

/** An id of this element, announced to the dialog while the element is there. */
function useAnnouncedId(announce: (id: string | undefined) => void) {
  const id = useId();
  useLayoutEffect(() => {
    announce(id);
    return () => announce(undefined);
  }, [id, announce]);
  return id;
}

export function DialogHeading({ children, error, className }: { children?: ReactNode; error?: boolean; className?: string }) {
  const id = useAnnouncedId(useDialog().setLabelId);
  return (
    <h2 id={id} className={cx("mb-2 text-xl font-bold", error ? "text-error" : "text-primary", className)}>
      {children}
    </h2>
  );
}

export function DialogDescription({ children, className }: { children?: ReactNode; className?: string }) {
  const id = useAnnouncedId(useDialog().setDescriptionId);
  return (
    <p id={id} className={cx("mb-3", className)}>
      {children}
    </p>
  );
}

/** A button that closes the dialog, then runs its own click handler. */
export function DialogClose({ onClick, variant = "secondary", ...props }: ButtonProps) {
  const state = useDialog();
  return (
    <Button
      variant={variant}
      {...props}
      onClick={(e: MouseEvent<HTMLButtonElement>) => {
        state.setOpen(false);
        onClick?.(e);
      }}
    />
  );
}
