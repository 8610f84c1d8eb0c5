export { ProjectEditor, handOverKey } from "./ProjectEditor";
export { editorTexts } from "./texts";
