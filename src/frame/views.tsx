import { CfgTransferView } from "../cfg/CfgViews";
import { useVaduConnection } from "../connection";
import type { UnitConnection, VaduConnectionProps } from "./connection";
import { Placeholder } from "./Placeholder";

// The views of the window modes and the developer pages that are not built yet (each declares
// the connection its window mode asks for), and the developer pages that are.

export function CfgWriter(props: { cfgText: string; connection?: UnitConnection }) {
  return <CfgTransferView cfg={props.cfgText} unitConnection={props.connection} />;
}

export function ProjectEditorWindow(props: { scp?: string; vaduCon?: VaduConnectionProps; extract: boolean }) {
  useVaduConnection("bus", props.vaduCon ? "allow" : "request", props.vaduCon);
  return <Placeholder name="Velmora Configurator" props={props} />;
}

export { ModbusHelperWindow } from "../modbus/ModbusHelper";

export { LogViewerPage, LogWindow } from "../log/LogViewer";

export const ConfigReaderPage = () => <Placeholder name="Config Reader" />;
export { ModbusHelperWizard as ModbusHelperPage } from "../modbus/ModbusHelper";
export const ProjectEditorPage = () => <Placeholder name="Velmora Configurator" />;
export { CfgUploaderPage } from "../cfg/CfgViews";
export const DataPointListPage = () => <Placeholder name="Datapoint List" />;
export { AgentView, ApiViewer, ManagerPage } from "../developer";
export { WebDffPage } from "../dff";
