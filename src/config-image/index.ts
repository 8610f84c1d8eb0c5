export * from "./encode";
export * from "./decode";
export * from "./project";
export * from "./reader";
export { exampleConfigCfg } from "./example";
export { configImageTexts } from "./texts";
