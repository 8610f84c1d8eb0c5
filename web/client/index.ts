// The web interface's client of the local server: the one road from a page to the bus.
export * from "./address";
export * from "./result";
export * from "./path";
export { cellValue, isSilentCell, type AgentState, type ModuleRecord, type ValueCell } from "./agent";
export type { CfgProgress, CfgUploadResult } from "./cfgStream";
export { pollIntervals, VaduBusConnection, type AgentEnd, type AgentEndListener, type AgentListener, type MemType } from "./bus";
export { VaduUnitConnection } from "./unit";
export { baseAddress, VaduServerConnection, type SerialPortsListener } from "./server";
