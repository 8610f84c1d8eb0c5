import { createContext, useContext, useState, type ReactNode } from "react";

const PortalRootContext = createContext<HTMLElement | null>(null);

/** The element that hosts this window's floating layers (dialogs, lists, pickers, tooltips). */
export const usePortalRoot = () => useContext(PortalRootContext);

/** Fills its parent and hosts every floating layer of the window, above the content. */
export function PortalRoot({ children }: { children?: ReactNode }) {
  const [layer, setLayer] = useState<HTMLElement | null>(null);
  return (
    <PortalRootContext.Provider value={layer}>
      <div className="relative h-full w-full">
        {children}
        <div ref={setLayer} data-portal-root className="pointer-events-none fixed inset-0 z-50 [&>*]:pointer-events-auto" />
      </div>
    </PortalRootContext.Provider>
  );
}
