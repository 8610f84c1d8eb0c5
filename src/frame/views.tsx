import { CfgTransferView } from "../cfg/CfgViews";
import type { UnitConnection, VaduConnectionProps } from "./connection";
import { ProjectEditor } from "../editor";
import { ConfigReader } from "../config-image/ConfigReader";
import type { ConnectCentral } from "../config-image/reader";
import { useVaduServerConnection } from "../connection/VaduServerConnectionContext";
import { VaduBusConnection } from "../client";
import { DataPointList } from "../datapoints/DataPointList";

// The views of the window modes and of the developer pages.

export function CfgWriter(props: { cfgText: string; connection?: UnitConnection }) {
  return <CfgTransferView cfg={props.cfgText} unitConnection={props.connection} />;
}

export const ProjectEditorWindow = (props: { scp?: string; vaduCon?: VaduConnectionProps; extract: boolean }) => <ProjectEditor {...props} />;

export { ModbusHelperWindow } from "../modbus/ModbusHelper";

export { LogViewerPage, LogWindow } from "../log/LogViewer";

/** The Config Reader reads a central unit through a gateway connection of its own, closed after each read. */
export function ConfigReaderPage() {
  const server = useVaduServerConnection();
  const connectCentral: ConnectCentral = (socketAddr) => {
    const bus = new VaduBusConnection(server, { type: "net", socketAddr });
    return { readParameter: (param) => bus.getParameter("central", "eeprom", param), disconnect: () => bus.disconnect() };
  };
  return <ConfigReader connectCentral={connectCentral} />;
}
export { ModbusHelperWizard as ModbusHelperPage } from "../modbus/ModbusHelper";
export const ProjectEditorPage = () => <ProjectEditor />;
export { CfgUploaderPage } from "../cfg/CfgViews";
export const DataPointListPage = () => <DataPointList />;
export { AgentView, ApiViewer, ManagerPage } from "../developer";
export { WebDffPage } from "../dff";
