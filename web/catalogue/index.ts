export * from "./models";
export * from "./project";
