import type { WindowConfig } from "../ipc";
import { toBusConnection, toUnitConnection } from "./connection";
import { ViewErrorBoundary } from "./ViewErrorBoundary";
import { CfgTransferView, ConfigurableDffView, DevRouter, LogWindow, ModbusHelperWindow, ProjectEditorWindow, UnitDffView } from "./views";

/** The one view that the window's mode names; a view that fails shows its error in its place. */
export function ModeView({ config }: { config: WindowConfig }) {
  return (
    <ViewErrorBoundary>
      <ModeContent config={config} />
    </ViewErrorBoundary>
  );
}

function ModeContent({ config }: { config: WindowConfig }) {
  switch (config.mode) {
    case "dev":
      return <DevRouter />;
    case "dff":
      return <UnitDffView dffJson={config.dffJson} connection={toUnitConnection(config.connection)} />;
    case "configurable-dff":
      return <ConfigurableDffView dffJson={config.dffJson} />;
    case "cfg":
      return <CfgTransferView cfg={config.cfgText} unitConnection={toUnitConnection(config.connection)} />;
    case "configurable-cfg":
      return <CfgTransferView cfg={config.cfgText} />;
    case "velmora-configurator":
      return (
        <ProjectEditorWindow
          scp={config.scp ?? undefined}
          vaduCon={config.vaduCon ? toBusConnection(config.vaduCon) : undefined}
          extract={config.extract}
        />
      );
    case "modbus-helper":
      return <ModbusHelperWindow />;
    case "log":
      return <LogWindow connection={toUnitConnection(config.connection)} />;
    default:
      throw new Error(`Unhandled case: ${(config as { mode: unknown }).mode}`);
  }
}
