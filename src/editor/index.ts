export { ProjectEditor } from "./ProjectEditor";
export { editorTexts } from "./texts";
