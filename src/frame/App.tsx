import { omit } from "lodash-es";
import { Suspense, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConnectionIndicator } from "../chrome/ConnectionIndicator";
import { SettingsDialog } from "../chrome/SettingsDialog";
import { SettingsProvider } from "../chrome/SettingsContext";
import { WindowChrome } from "../chrome/WindowChrome";
import { setAllowUnreleasedModels } from "../catalogue/unreleased";
import { VaduServerConnection } from "../client";
import { ConnectDialog, VaduConnectionProvider, VaduServerConnectionProvider } from "../connection";
import { ProjectStoreProvider } from "../editor/store";
import type { WindowConfig } from "../ipc";
import { BusyLine, PortalRoot } from "../kit";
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
              {/* The project editor's store lives as long as the window; a view that waits for its
                  code or data shows that it is at work. */}
              <ProjectStoreProvider>
                <Suspense fallback={<BusyLine />}>
                  <ModeView config={config} />
                </Suspense>
              </ProjectStoreProvider>
            </PortalRoot>
          </WindowChrome>
        </SettingsProvider>
      </VaduConnectionProvider>
    </VaduServerConnectionProvider>
  );
}

/** What a window shows while it waits for its start-up configuration: that it is at work. */
function Starting() {
  const { t } = useTranslation();
  return (
    <div className="mx-auto mt-12 w-80 max-w-[80%]">
      <BusyLine>{t("common.visualization.loading")}</BusyLine>
    </div>
  );
}

/**
 * The root of every window: a busy line until the start-up configuration has arrived, then the
 * window's content; nothing when the configuration cannot be had.
 */
export function App() {
  const [config, setConfig] = useState<WindowConfig>();
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let mounted = true;
    api.get_startup_config().then(
      (received) => {
        if (!mounted) return;
        console.log("Starting App, config:", omit(received, "authToken"));
        setAllowUnreleasedModels(received.allowUnreleased);
        setConfig(received);
      },
      (error) => {
        console.error("Failed to get the start-up configuration:", error);
        if (mounted) setFailed(true);
      },
    );
    return () => {
      mounted = false;
    };
  }, []);
  if (config) return <WindowContent config={config} />;
  return failed ? null : <Starting />;
}
