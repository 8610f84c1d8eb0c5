import i18next from "i18next";
import { useShallow } from "zustand/react/shallow";
import { createProjectStore, useProjectStore, type ProjectStore, type ProjectStoreState } from "../project";
import { useProjectStoreSlot } from "./ProjectStoreProvider";

// The editor views' access to the store of the window they are in (see ProjectStoreProvider).

/** The store of the window the view is in, made on the first call: it names records in the language shown. */
export function useEditorStore(): ProjectStore {
  const slot = useProjectStoreSlot();
  return (slot.store ??= createProjectStore((key, values) => i18next.t(key, values)));
}

/** A selection of the window's store state; the view redraws when it changes. */
export function useEditor<T>(selector: (state: ProjectStoreState) => T): T {
  return useProjectStore(useEditorStore(), selector);
}

/** As `useEditor`, for a list or record that counts as unchanged while its items are the same. */
export function useEditorShallow<T>(selector: (state: ProjectStoreState) => T): T {
  return useProjectStore(useEditorStore(), useShallow(selector));
}
