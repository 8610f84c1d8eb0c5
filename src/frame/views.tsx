import { useVaduConnection } from "../connection";
import type { JsonValue } from "../ipc";
import type { UnitConnection, VaduConnectionProps } from "./connection";
import { Placeholder } from "./Placeholder";

// The views of the window modes and the developer pages that are not built yet (each declares
// the connection its window mode asks for), and the developer pages that are.

export function DffWindow(props: { dffJson: JsonValue; connection?: UnitConnection }) {
  useVaduConnection("unit", props.connection ? "block" : "request", props.connection);
  return <Placeholder name="DFF form" props={props} />;
}

export function CfgWriter(props: { cfgText: string; connection?: UnitConnection }) {
  useVaduConnection("unit", props.connection ? "block" : "request", props.connection);
  return <Placeholder name="cfg writer" props={props} />;
}

export function ProjectEditorWindow(props: { scp?: string; vaduCon?: VaduConnectionProps; extract: boolean }) {
  useVaduConnection("bus", props.vaduCon ? "allow" : "request", props.vaduCon);
  return <Placeholder name="Velmora Configurator" props={props} />;
}

export function ModbusHelperWindow() {
  return <Placeholder name="Modbus Helper" />;
}

export function LogWindow(props: { connection: UnitConnection }) {
  useVaduConnection("unit", "allow", props.connection);
  return <Placeholder name="Log Viewer" props={props} />;
}

export const ConfigReaderPage = () => <Placeholder name="Config Reader" />;
export const LogViewerPage = () => <Placeholder name="Log Viewer" />;
export const WebDffPage = () => <Placeholder name="WebDFF" />;
export const ModbusHelperPage = () => <Placeholder name="Modbus Helper" />;
export const ProjectEditorPage = () => <Placeholder name="Velmora Configurator" />;
export const CfgUploaderPage = () => <Placeholder name="CFG Uploader" />;
export const DataPointListPage = () => <Placeholder name="Datapoint List" />;
export { AgentView, ApiViewer, ManagerPage } from "../developer";
