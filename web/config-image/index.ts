export * from "./encode";
export * from "./decode";
export * from "./project";
export * from "./reader";
