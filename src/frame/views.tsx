import { CfgTransferView } from "../cfg/CfgViews";
import type { UnitConnection, VaduConnectionProps } from "./connection";
import { ProjectEditor } from "../editor";
import { Placeholder } from "./Placeholder";

// The views of the window modes and the developer pages that are not built yet (each declares
// the connection its window mode asks for), and the developer pages that are.

export function CfgWriter(props: { cfgText: string; connection?: UnitConnection }) {
  return <CfgTransferView cfg={props.cfgText} unitConnection={props.connection} />;
}

export const ProjectEditorWindow = (props: { scp?: string; vaduCon?: VaduConnectionProps; extract: boolean }) => <ProjectEditor {...props} />;

export { ModbusHelperWindow } from "../modbus/ModbusHelper";

export { LogViewerPage, LogWindow } from "../log/LogViewer";

export const ConfigReaderPage = () => <Placeholder name="Config Reader" />;
export { ModbusHelperWizard as ModbusHelperPage } from "../modbus/ModbusHelper";
export const ProjectEditorPage = () => <ProjectEditor />;
export { CfgUploaderPage } from "../cfg/CfgViews";
export const DataPointListPage = () => <Placeholder name="Datapoint List" />;
export { AgentView, ApiViewer, ManagerPage } from "../developer";
export { WebDffPage } from "../dff";
