import { lazy, type ComponentType } from "react";
import type { WindowConfig } from "../ipc";

// The views of the window modes, the developer pages and the title bar's dialogs, each loaded with its own code when it is
// first drawn: a window loads only what its mode shows (a Suspense above shows a busy line
// meanwhile). A view whose code was loaded beforehand (`preload`) draws at once.

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type View<C extends ComponentType<any>> = C & { preload(): Promise<void> };

/** The export `name` of the module that `load` imports, as a component loaded when first drawn. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
function lazyView<M extends Record<K, ComponentType<any>>, K extends keyof M & string>(load: () => Promise<M>, name: K): View<M[K]> {
  let loaded: { default: M[K] } | undefined;
  const preload = () =>
    load().then((module) => {
      loaded = { default: module[name] };
    });
  // Loaded already, the code is handed over at once: the view does not wait a turn for it.
  const view = lazy(() =>
    loaded
      ? ({ then: (take: (m: { default: M[K] }) => void) => take(loaded!) } as unknown as Promise<{ default: M[K] }>)
      : preload().then(() => loaded!),
  );
  return Object.assign(view, { preload }) as unknown as View<M[K]>;
}

// The title bar's dialogs.
export const SettingsDialog = lazyView(() => import("../chrome/SettingsDialog"), "SettingsDialog");
export const ConnectDialog = lazyView(() => import("../connection/ConnectDialog"), "ConnectDialog");

// Window modes.
export const DevRouter = lazyView(() => import("./DevRouter"), "DevRouter");
export const UnitDffView = lazyView(() => import("../dff/DffView"), "UnitDffView");
export const ConfigurableDffView = lazyView(() => import("../dff/DffView"), "ConfigurableDffView");
export const CfgTransferView = lazyView(() => import("../cfg/CfgViews"), "CfgTransferView");
export const ProjectEditorWindow = lazyView(() => import("../editor/ProjectEditor"), "ProjectEditor");
export const ModbusHelperWindow = lazyView(() => import("../modbus/ModbusHelper"), "ModbusHelperWindow");
export const LogWindow = lazyView(() => import("../log/LogViewer"), "LogWindow");

const modeViews: Record<WindowConfig["mode"], { preload(): Promise<void> }> = {
  dev: DevRouter,
  dff: UnitDffView,
  "configurable-dff": ConfigurableDffView,
  cfg: CfgTransferView,
  "configurable-cfg": CfgTransferView,
  "velmora-configurator": ProjectEditorWindow,
  "modbus-helper": ModbusHelperWindow,
  log: LogWindow,
};

/** Whether the window's view asks for a connection as it starts: its connect dialog opens at once. */
const connectsAtStart = (config: WindowConfig) =>
  config.mode === "configurable-dff" || config.mode === "configurable-cfg" || (config.mode === "velmora-configurator" && !config.vaduCon);

/**
 * Loads the code of the mode's view (and of the connect dialog when the view opens it at once)
 * ahead of its first drawing; settles once the view's code is there or has failed to load (a
 * failure shows when the view is drawn).
 */
export function preloadModeView(config: WindowConfig): Promise<void> {
  if (connectsAtStart(config)) ConnectDialog.preload().catch(() => undefined);
  return (modeViews[config.mode]?.preload() ?? Promise.resolve()).catch(() => undefined);
}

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
