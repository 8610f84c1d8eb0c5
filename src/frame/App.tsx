import { omit } from "lodash-es";
import { useEffect, useMemo, useState } from "react";
import { ConnectionIndicator } from "../chrome/ConnectionIndicator";
import { SettingsDialog } from "../chrome/SettingsDialog";
import { SettingsProvider } from "../chrome/SettingsContext";
import { WindowChrome } from "../chrome/WindowChrome";
import { setAllowUnreleasedModels } from "../catalogue/unreleased";
import { VaduServerConnection } from "../client";
import { ConnectDialog, VaduConnectionProvider, VaduServerConnectionProvider } from "../connection";
import { ProjectStoreProvider } from "../editor";
import type { WindowConfig } from "../ipc";
import { PortalRoot } from "../kit";
import { api } from "../shell/api";
import { ModeView } from "./ModeView";

/** The window's content for its start-up configuration. */
export function WindowContent({ config }: { config: WindowConfig }) {
  const server = useMemo(() => new VaduServerConnection(config.serverAddress, config.authToken), [config]);
  return (
    <VaduServerConnectionProvider connection={server}>
      <VaduConnectionProvider>
        <SettingsProvider initiallyEnabled={config.mode === "dev"}>
          <WindowChrome indicator={<ConnectionIndicator />}>
            <PortalRoot>
              <SettingsDialog />
              <ConnectDialog />
              {/* The project editor's store lives as long as the window. */}
              <ProjectStoreProvider>
                <ModeView config={config} />
              </ProjectStoreProvider>
            </PortalRoot>
          </WindowChrome>
        </SettingsProvider>
      </VaduConnectionProvider>
    </VaduServerConnectionProvider>
  );
}

/** The root of every window: nothing until the start-up configuration has arrived. */
export function App() {
  const [config, setConfig] = useState<WindowConfig>();
  useEffect(() => {
    let mounted = true;
    api.get_startup_config().then(
      (received) => {
        if (!mounted) return;
        console.log("Starting App, config:", omit(received, "authToken"));
        setAllowUnreleasedModels(received.allowUnreleased);
        setConfig(received);
      },
      (error) => console.error("Failed to get the start-up configuration:", error),
    );
    return () => {
      mounted = false;
    };
  }, []);
  return config ? <WindowContent config={config} /> : null;
}
