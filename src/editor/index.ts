export { ProjectEditor } from "./ProjectEditor";
export { ProjectStoreProvider } from "./store";
export { editorTexts } from "./texts";
