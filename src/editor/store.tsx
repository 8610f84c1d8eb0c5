import i18next from "i18next";
import { createContext, useContext, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { createProjectStore, useProjectStore, type ProjectStore, type ProjectStoreState } from "../project";

// The window's one project store, handed to the editor's views through the React context. The
// provider sits at the window's root, so the store lives as long as the window and the developer
// page finds the project it left; a test gives each rendering a store of its own.

const ProjectStoreContext = createContext<ProjectStore | undefined>(undefined);

export function ProjectStoreProvider({ store, children }: { store?: ProjectStore; children: ReactNode }) {
  const [own] = useState(() => store ?? createProjectStore((key, values) => i18next.t(key, values)));
  return <ProjectStoreContext.Provider value={own}>{children}</ProjectStoreContext.Provider>;
}

/** The store of the window the view is in. */
export function useEditorStore(): ProjectStore {
  const store = useContext(ProjectStoreContext);
  if (!store) throw new Error("The project editor's views need a ProjectStoreProvider above them");
  return store;
}

/** A selection of the window's store state; the view redraws when it changes. */
export function useEditor<T>(selector: (state: ProjectStoreState) => T): T {
  return useProjectStore(useEditorStore(), selector);
}

/** As `useEditor`, for a list or record that counts as unchanged while its items are the same. */
export function useEditorShallow<T>(selector: (state: ProjectStoreState) => T): T {
  return useProjectStore(useEditorStore(), useShallow(selector));
}
