export { ProjectEditor } from "./ProjectEditor";
export { ProjectStoreProvider } from "./store";
