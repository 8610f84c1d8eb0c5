import { lazy, type ComponentType } from "react";

// The views of the window modes and the developer pages, each loaded with its own code when it is
// first drawn: a window loads only what its mode shows (a Suspense above shows a busy line
// meanwhile).

/** The export `name` of the module that `load` imports, as a component loaded when first drawn. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
function lazyView<M extends Record<K, ComponentType<any>>, K extends keyof M & string>(load: () => Promise<M>, name: K): M[K] {
  return lazy(() => load().then((module) => ({ default: module[name] }))) as unknown as M[K];
}

// Window modes.
export const DevRouter = lazyView(() => import("./DevRouter"), "DevRouter");
export const UnitDffView = lazyView(() => import("../dff/DffView"), "UnitDffView");
export const ConfigurableDffView = lazyView(() => import("../dff/DffView"), "ConfigurableDffView");
export const CfgTransferView = lazyView(() => import("../cfg/CfgViews"), "CfgTransferView");
export const ProjectEditorWindow = lazyView(() => import("../editor/ProjectEditor"), "ProjectEditor");
export const ModbusHelperWindow = lazyView(() => import("../modbus/ModbusHelper"), "ModbusHelperWindow");
export const LogWindow = lazyView(() => import("../log/LogViewer"), "LogWindow");

// Developer pages.
export const ComponentsPage = lazyView(() => import("../kit/ComponentsPage"), "ComponentsPage");
export const ConfigReaderPage = lazyView(() => import("./ConfigReaderPage"), "ConfigReaderPage");
export const LogViewerPage = lazyView(() => import("../log/LogViewer"), "LogViewerPage");
export const ApiViewer = lazyView(() => import("../developer/ApiViewer"), "ApiViewer");
export const WebDffPage = lazyView(() => import("../dff/DffView"), "WebDffPage");
export const ModbusHelperPage = lazyView(() => import("../modbus/ModbusHelper"), "ModbusHelperWizard");
export const ProjectEditorPage = lazyView(() => import("../editor/ProjectEditor"), "ProjectEditor");
export const CfgUploaderPage = lazyView(() => import("../cfg/CfgViews"), "CfgUploaderPage");
export const DataPointListPage = lazyView(() => import("../datapoints/DataPointList"), "DataPointList");
export const ManagerPage = lazyView(() => import("../developer/ManagerPage"), "ManagerPage");
export const AgentView = lazyView(() => import("../developer/AgentView"), "AgentView");
