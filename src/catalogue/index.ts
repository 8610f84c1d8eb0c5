export * from "./models";
export * from "./project";
export * from "./unreleased";
