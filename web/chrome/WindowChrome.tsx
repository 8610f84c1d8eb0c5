import { useEffect, useMemo, useState, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { readFileBase64 } from "../shell/fs";
import { osType } from "../shell/os";
import { resolveResource } from "../shell/path";
import * as nativeWindow from "../shell/window";
import { Icons } from "../kit/Icons";
import { cx } from "../kit/cx";
import { useSettingsContext } from "./SettingsContext";
import { WindowChromeContext, type IconKind, type WindowChromeState } from "./WindowChromeContext";

export const iconResource = (kind: IconKind) => `resources/${kind}_icon.png`;

const report = (what: string) => (error: unknown) => console.error(what, error);

/** Keeps a click on a control from reaching the title bar's drag region. */
const stop = (e: MouseEvent) => e.stopPropagation();

/**
 * The frame of every window: the 48 px title bar (drag region, icon, title, settings button,
 * connection indicator and window buttons) above the view.
 */
export function WindowChrome({ indicator, children }: { indicator?: ReactNode; children?: ReactNode }) {
  const { t } = useTranslation();
  const settings = useSettingsContext();
  const [title, setTitle] = useState("VADU Studio");
  const [iconKind, setIcon] = useState<IconKind>("default");
  const [iconUrl, setIconUrl] = useState<string>();
  const [resizable, setResizable] = useState(true);
  const [closable, setClosable] = useState(true);
  const [maximised, setMaximised] = useState(false);
  const [os, setOs] = useState<string>();
  const windowButtons = os !== "macos";

  useEffect(() => {
    osType().then(setOs, report("Failed to get the OS type:"));
    nativeWindow.isResizable().then(setResizable, report("Failed to ask whether the window is resizable:"));
    const askMaximised = () => nativeWindow.isMaximized().then(setMaximised, report("Failed to ask for the maximised state:"));
    askMaximised();
    return nativeWindow.onResized(() => void askMaximised());
  }, []);

  useEffect(() => {
    document.title = title;
    nativeWindow.setTitle(title).catch(report("Failed to set the window title:"));
  }, [title]);

  useEffect(() => {
    // A later change of kind makes the answers of this one count for nothing.
    let current = true;
    (async () => {
      const path = await resolveResource(iconResource(iconKind));
      if (!current) return;
      nativeWindow.setIcon(path).catch(report("Failed to set the window icon:"));
      const bytes = await readFileBase64(path);
      if (current) setIconUrl(`data:image/png;base64,${bytes}`);
    })().catch(report("Failed to load the window icon:"));
    return () => {
      current = false;
    };
  }, [iconKind]);

  useEffect(() => {
    nativeWindow.setClosable(closable).catch(report("Failed to set whether the window is closable:"));
  }, [closable]);

  const chrome = useMemo<WindowChromeState>(
    () => ({
      setTitle,
      setIcon,
      closeWindow: () => void nativeWindow.close().catch(report("Failed to close the window:")),
      setWindowClosable: setClosable,
    }),
    [],
  );

  const onBarMouseDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    if (e.detail === 2) {
      if (resizable) nativeWindow.toggleMaximize().catch(report("Failed to maximise the window:"));
    } else {
      nativeWindow.startDragging().catch(report("Failed to drag the window:"));
    }
  };

  return (
    <WindowChromeContext.Provider value={chrome}>
      <div className="flex h-full flex-col">
        <header data-drag-region onMouseDown={onBarMouseDown} className="flex h-12 shrink-0 select-none items-center bg-gray-dark">
          {os === "macos" && <div data-drag-region className="w-20 shrink-0" />}
          <div data-drag-region className="flex min-w-0 items-center gap-2 pl-3">
            {iconUrl ? (
              <img data-drag-region src={iconUrl} alt="" className="h-6 w-6" draggable={false} />
            ) : (
              <span data-drag-region className="h-6 w-6" />
            )}
            <span data-drag-region className="truncate font-bold" data-testid="window-title">
              {title}
            </span>
          </div>
          <div data-drag-region className="h-full flex-1" />
          <div className="flex h-full items-center gap-3">
            {settings.enabled && (
              <button
                type="button"
                aria-label={t("settings.title")}
                data-settings-toggle
                onMouseDown={stop}
                onClick={() => settings.setOpen(!settings.open)}
                className="flex h-8 w-8 items-center justify-center rounded-sm text-moon hover:bg-moon-thin"
              >
                <Icons.More size={20} />
              </button>
            )}
            {indicator}
            {windowButtons && (
              <div className="flex h-full" onMouseDown={stop}>
                <WindowButton
                  label={t("common.window.minimise")}
                  onClick={() => void nativeWindow.minimize().catch(report("Failed to minimise:"))}
                >
                  <path d="M1 5.5h9" />
                </WindowButton>
                {resizable && (
                  <WindowButton
                    label={maximised ? t("common.window.restore") : t("common.window.maximise")}
                    onClick={() => void nativeWindow.toggleMaximize().catch(report("Failed to maximise:"))}
                  >
                    {maximised ? (
                      <>
                        <rect x="1" y="3" width="7" height="7" />
                        <path d="M3 3V1h7v7H8" />
                      </>
                    ) : (
                      <rect x="1" y="1" width="9" height="9" />
                    )}
                  </WindowButton>
                )}
                {closable && (
                  <WindowButton label={t("common.button.close")} close onClick={chrome.closeWindow}>
                    <path d="M1 1l9 9M10 1l-9 9" />
                  </WindowButton>
                )}
              </div>
            )}
          </div>
        </header>
        <main className="min-h-0 flex-1 overflow-auto">{children}</main>
      </div>
    </WindowChromeContext.Provider>
  );
}

function WindowButton({ label, close, onClick, children }: { label: string; close?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className={cx(
        "flex h-full w-[46px] items-center justify-center text-moon",
        close ? "hover:bg-close-hover hover:text-white active:bg-close-hover" : "hover:bg-moon-thin/30",
      )}
    >
      <svg width="11" height="11" viewBox="0 0 11 11" fill="none" stroke="currentColor" strokeWidth="1">
        {children}
      </svg>
    </button>
  );
}
