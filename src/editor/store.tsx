import i18next from "i18next";
import { createContext, useContext, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { createProjectStore, useProjectStore, type ProjectStore, type ProjectStoreState } from "../project";

// The window's one project store, made when an editor view first asks for it: it lives as long as
// the window, so the developer page finds the project it left. A provider hands the views below it
// a store of its own instead (a test gives each rendering one).

const ProjectStoreContext = createContext<ProjectStore | undefined>(undefined);

let windowStore: ProjectStore | undefined;
const theWindowStore = () => (windowStore ??= createProjectStore((key, values) => i18next.t(key, values)));

export function ProjectStoreProvider({ store, children }: { store?: ProjectStore; children: ReactNode }) {
  const [own] = useState(() => store ?? createProjectStore((key, values) => i18next.t(key, values)));
  return <ProjectStoreContext.Provider value={own}>{children}</ProjectStoreContext.Provider>;
}

/** The store of the window the view is in. */
export function useEditorStore(): ProjectStore {
  return useContext(ProjectStoreContext) ?? theWindowStore();
}

/** A selection of the window's store state; the view redraws when it changes. */
export function useEditor<T>(selector: (state: ProjectStoreState) => T): T {
  return useProjectStore(useEditorStore(), selector);
}

/** As `useEditor`, for a list or record that counts as unchanged while its items are the same. */
export function useEditorShallow<T>(selector: (state: ProjectStoreState) => T): T {
  return useProjectStore(useEditorStore(), useShallow(selector));
}
