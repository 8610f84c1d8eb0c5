export * from "./schema";
export * from "./operations";
export { dataPointTables } from "./tables";
