import { CfgTransferView } from "../cfg/CfgViews";
import type { UnitConnection, VaduConnectionProps } from "./connection";
import { VaduBusConnection } from "../client";
import { ConfigReader } from "../config-image/ConfigReader";
import { useVaduServerConnection } from "../connection";
import { DataPointList } from "../datapoints/DataPointList";
import { ProjectEditor } from "../editor";

// The views of the window modes (each declares the connection its window mode asks for) and the
// developer pages.

export function CfgWriter(props: { cfgText: string; connection?: UnitConnection }) {
  return <CfgTransferView cfg={props.cfgText} unitConnection={props.connection} />;
}

export const ProjectEditorWindow = (props: { scp?: string; vaduCon?: VaduConnectionProps; extract: boolean }) => (
  <ProjectEditor {...props} />
);

export { ModbusHelperWindow } from "../modbus/ModbusHelper";

export { LogViewerPage, LogWindow } from "../log/LogViewer";

/** The Config Reader reaches a central unit through a gateway connection of its own per reading. */
export function ConfigReaderPage() {
  const server = useVaduServerConnection();
  const connectCentral = (socketAddr: string) => {
    const bus = new VaduBusConnection(server, { type: "net", socketAddr });
    return {
      readParameter: (param: number) => bus.getParameter("central", "eeprom", param),
      disconnect: () => bus.disconnect().catch((e) => console.error("Failed to disconnect:", e)),
    };
  };
  return <ConfigReader connectCentral={connectCentral} />;
}
export { ModbusHelperWizard as ModbusHelperPage } from "../modbus/ModbusHelper";
export const ProjectEditorPage = () => <ProjectEditor />;
export { CfgUploaderPage } from "../cfg/CfgViews";
export const DataPointListPage = DataPointList;
export { AgentView, ApiViewer, ManagerPage } from "../developer";
export { WebDffPage } from "../dff";
