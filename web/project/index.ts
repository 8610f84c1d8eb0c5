export * from "./model";
export * from "./validate";
export * from "./changes";
export * from "./history";
export * from "./store";
export * from "./scp";
