import { Suspense, useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ConnectionIndicator } from "../chrome/ConnectionIndicator";
import { SettingsProvider, useSettingsContext } from "../chrome/SettingsContext";
import { WindowChrome } from "../chrome/WindowChrome";
import { WindowConfigContext } from "../chrome/WindowConfigContext";
import { VaduServerConnection } from "../client";
import { useVaduConnectionContext, VaduConnectionProvider, VaduServerConnectionProvider } from "../connection";
import { ProjectStoreProvider } from "../editor/ProjectStoreProvider";
import type { WindowConfig } from "../ipc";
import { BusyLine } from "../kit/Busy";
import { PortalRoot } from "../kit/PortalRoot";
import { api } from "../shell/api";
import { ModeView } from "./ModeView";
import { ConnectDialog, SettingsDialog } from "./views";

/** Mounts its children from the first time `open` is true on, and keeps them mounted after. */
function OnceOpened({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  // A dialog whose code is still on its way shows once it has come.
  return opened ? <Suspense fallback={null}>{children}</Suspense> : null;
}

/** The title bar's dialogs, each with its code loaded when it first opens. */
function TitleBarDialogs() {
  const { open: settingsOpen } = useSettingsContext();
  const { connectionRequested } = useVaduConnectionContext();
  return (
    <>
      <OnceOpened open={settingsOpen}>
        <SettingsDialog />
      </OnceOpened>
      <OnceOpened open={connectionRequested}>
        <ConnectDialog />
      </OnceOpened>
    </>
  );
}

/**
 * The window's content for its start-up configuration. With `framed`, the content is first drawn
 * as the window's first frame, the page's own HTML has it (the view's busy line in the view's
 * place), and shows the view once `framed` has settled.
 */
export function WindowContent({ config, framed }: { config: WindowConfig; framed?: Promise<unknown> }) {
  const server = useMemo(() => new VaduServerConnection(config.serverAddress, config.authToken), [config]);
  const [inFrame, setInFrame] = useState(framed !== undefined);
  useEffect(() => {
    let mounted = true;
    framed?.finally(() => mounted && setInFrame(false)).catch(() => undefined);
    return () => {
      mounted = false;
    };
    // The frame is left once, when the view can be drawn.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <WindowConfigContext.Provider value={config}>
      <VaduServerConnectionProvider connection={server}>
        <VaduConnectionProvider>
          <SettingsProvider initiallyEnabled={config.mode === "dev"}>
            <ProjectStoreProvider>
              <WindowChrome indicator={<ConnectionIndicator />}>
                <PortalRoot>
                  <TitleBarDialogs />
                  {/* A view that waits for its code or data shows that it is at work. The first
                      frame has no boundary of its own: the page takes it over in one piece. */}
                  {inFrame ? (
                    <BusyLine />
                  ) : (
                    <Suspense fallback={<BusyLine />}>
                      <ModeView config={config} />
                    </Suspense>
                  )}
                </PortalRoot>
              </WindowChrome>
            </ProjectStoreProvider>
          </SettingsProvider>
        </VaduConnectionProvider>
      </VaduServerConnectionProvider>
    </WindowConfigContext.Provider>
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

/** Logs the start-up configuration as it arrives (without its token) and hands it back. */
function received(config: WindowConfig): WindowConfig {
  const { authToken: _, ...shown } = config;
  console.log("Starting App, config:", shown);
  return config;
}

/**
 * The root of every window: a busy line until the start-up configuration has arrived, then the
 * window's content; nothing when the configuration cannot be had. `startup` is the configuration
 * asked for already (once per window); without it, the root asks itself. `arrived` is that
 * configuration when it is there already: the content is drawn at once. `viewLoaded` settles
 * once the code of the configuration's view is there (or has failed to load): a configuration
 * that comes later is drawn then, its view in the same render, the busy line shown until then.
 */
export function App({
  startup,
  arrived,
  viewLoaded,
  framed,
}: {
  startup?: Promise<WindowConfig>;
  arrived?: WindowConfig;
  viewLoaded?: (config: WindowConfig) => Promise<unknown>;
  /** With `arrived`: the page's HTML holds the window's first frame, taken over until this settles. */
  framed?: Promise<unknown>;
}) {
  const [config, setConfig] = useState<WindowConfig | undefined>(() => arrived && received(arrived));
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (arrived) return undefined;
    let mounted = true;
    (startup ?? api.get_startup_config()).then(
      async (config) => {
        // A view whose code failed to load shows that failure when it is drawn.
        await viewLoaded?.(config).catch(() => undefined);
        if (mounted) setConfig(received(config));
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
  if (config) return <WindowContent config={config} framed={framed} />;
  return failed ? null : <Starting />;
}
