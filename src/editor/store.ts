import i18next from "i18next";
import { createProjectStore, type ProjectStore } from "../project";

// The window's one project store; it lives as long as the window, so the developer page finds the
// project it left.
let store: ProjectStore | undefined;

export function editorStore(): ProjectStore {
  store ??= createProjectStore((key, values) => i18next.t(key, values));
  return store;
}
