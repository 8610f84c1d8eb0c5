export * from "./model";
export * from "./validate";
export * from "./changes";
export * from "./store";
export * from "./binding";
export * from "./scp";
