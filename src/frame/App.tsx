import { Suspense, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConnectionIndicator } from "../chrome/ConnectionIndicator";
import { SettingsDialog } from "../chrome/SettingsDialog";
import { SettingsProvider } from "../chrome/SettingsContext";
import { WindowChrome } from "../chrome/WindowChrome";
import { setAllowUnreleasedModels } from "../catalogue/unreleased";
import { VaduServerConnection } from "../client";
import { ConnectDialog, VaduConnectionProvider, VaduServerConnectionProvider } from "../connection";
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
              {/* A view that waits for its code or data shows that it is at work. */}
              <Suspense fallback={<BusyLine />}>
                <ModeView config={config} />
              </Suspense>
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
 * window's content; nothing when the configuration cannot be had. `startup` is the configuration
 * asked for already (once per window); without it, the root asks itself.
 */
export function App({ startup }: { startup?: Promise<WindowConfig> }) {
  const [config, setConfig] = useState<WindowConfig>();
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let mounted = true;
    (startup ?? api.get_startup_config()).then(
      (received) => {
        if (!mounted) return;
        const { authToken: _, ...shown } = received;
        console.log("Starting App, config:", shown);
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
    // The configuration is asked for once, with the first render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  if (config) return <WindowContent config={config} />;
  return failed ? null : <Starting />;
}
