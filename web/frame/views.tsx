import { scpReader } from "../editor/scpReader";
import type { WindowConfig } from "../ipc";
import { lazyView } from "./lazyView";

// The views of the window modes and the title bar's dialogs, each loaded with its own code when
// it is first drawn: a window loads only what its mode shows (a Suspense above shows a busy line
// meanwhile). A view whose code was loaded beforehand (`preload`) draws at once.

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
 * Loads the code of the mode's view (and of the connect dialog when the view opens it at once,
 * and of the project file reader when the editor opens a file at once) ahead of its first
 * drawing; settles once the code is there or has failed to load (a failure shows when the view
 * is drawn).
 */
export function preloadModeView(config: WindowConfig): Promise<void> {
  if (connectsAtStart(config)) ConnectDialog.preload().catch(() => undefined);
  const view = modeViews[config.mode]?.preload() ?? Promise.resolve();
  const reader = config.mode === "velmora-configurator" && typeof config.scp === "string" ? scpReader() : undefined;
  return Promise.all([view, reader]).then(
    () => undefined,
    () => undefined,
  );
}
