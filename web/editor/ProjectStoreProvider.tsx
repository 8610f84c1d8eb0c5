import { useState, type ReactNode } from "react";
import type { ProjectStore } from "../project";
import { createStrictContext } from "../util/context";

// The window's project store, held by the window's root: it lives as long as the window, so the
// developer page finds the project it left. It is made when an editor view first asks for it (see
// useEditorStore), so a window without an editor loads no code for it. A test hands the views it
// renders a store of its own.

/** Where a window keeps its project store: empty until an editor view first asks for it. */
export interface ProjectStoreSlot {
  store?: ProjectStore;
}

const [ProjectStoreContext, useProjectStoreSlot] = createStrictContext<ProjectStoreSlot>("ProjectStoreSlot");

export { useProjectStoreSlot };

export function ProjectStoreProvider({ store, children }: { store?: ProjectStore; children: ReactNode }) {
  const [slot] = useState<ProjectStoreSlot>(() => ({ store }));
  return <ProjectStoreContext.Provider value={slot}>{children}</ProjectStoreContext.Provider>;
}
