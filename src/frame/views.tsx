import type { JsonValue } from "../ipc";
import type { UnitConnection, VaduConnectionProps } from "./connection";
import { Placeholder } from "./Placeholder";

// The views of the window modes and the developer pages that are not built yet.

export function DffWindow(props: { dffJson: JsonValue; connection?: UnitConnection }) {
  return <Placeholder name="DFF form" props={props} />;
}

export function CfgWriter(props: { cfgText: string; connection?: UnitConnection }) {
  return <Placeholder name="cfg writer" props={props} />;
}

export function ProjectEditorWindow(props: { scp?: string; vaduCon?: VaduConnectionProps; extract: boolean }) {
  return <Placeholder name="Velmora Configurator" props={props} />;
}

export function ModbusHelperWindow() {
  return <Placeholder name="Modbus Helper" />;
}

export function LogWindow(props: { connection: UnitConnection }) {
  return <Placeholder name="Log Viewer" props={props} />;
}

export const ConfigReaderPage = () => <Placeholder name="Config Reader" />;
export const LogViewerPage = () => <Placeholder name="Log Viewer" />;
export const ApiViewer = () => <Placeholder name="API Viewer" />;
export const WebDffPage = () => <Placeholder name="WebDFF" />;
export const ModbusHelperPage = () => <Placeholder name="Modbus Helper" />;
export const ProjectEditorPage = () => <Placeholder name="Velmora Configurator" />;
export const CfgUploaderPage = () => <Placeholder name="CFG Uploader" />;
export const DataPointListPage = () => <Placeholder name="Datapoint List" />;
export const ManagerPage = () => <Placeholder name="Manager" />;
export const AgentView = () => <Placeholder name="Agent View" />;
