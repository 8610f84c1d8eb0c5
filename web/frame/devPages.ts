import type { ComponentType } from "react";
import { lazyView } from "./lazyView";
import { StartPage } from "./StartPage";

// The developer window's pages in the order of its links: each page's view but the start page is
// loaded with its own code when it is first drawn.

interface DevPage {
  /** Path after "#/"; the empty one is the start page. */
  path: string;
  title: string;
  page: ComponentType;
}

export const devPages: DevPage[] = [
  { path: "", title: "Start Page", page: StartPage },
  { path: "components-page", title: "Components Page", page: lazyView(() => import("../kit/ComponentsPage"), "ComponentsPage") },
  { path: "config-reader", title: "Config Reader", page: lazyView(() => import("./ConfigReaderPage"), "ConfigReaderPage") },
  { path: "log-viewer", title: "Log Viewer", page: lazyView(() => import("../log/LogViewer"), "LogViewerPage") },
  { path: "api-viewer", title: "API Viewer", page: lazyView(() => import("../developer/ApiViewer"), "ApiViewer") },
  { path: "web-dff", title: "WebDFF", page: lazyView(() => import("../dff/DffView"), "WebDffPage") },
  { path: "modbus-helper", title: "Modbus Helper", page: lazyView(() => import("../modbus/ModbusHelper"), "ModbusHelperWizard") },
  { path: "velmora-configurator", title: "Velmora Configurator", page: lazyView(() => import("../editor/ProjectEditor"), "ProjectEditor") },
  { path: "cfg-uploader", title: "CFG Uploader", page: lazyView(() => import("../cfg/CfgViews"), "CfgUploaderPage") },
  { path: "data-point-list", title: "Datapoint List", page: lazyView(() => import("../datapoints/DataPointList"), "DataPointList") },
  { path: "manager", title: "Manager", page: lazyView(() => import("../developer/ManagerPage"), "ManagerPage") },
  { path: "agent-view", title: "Agent View", page: lazyView(() => import("../developer/AgentView"), "AgentView") },
];
