import i18next from "i18next";
import { renderToString } from "react-dom/server";
import { I18nextProvider, initReactI18next } from "react-i18next";
import type { Language } from "../i18n";
import { texts as en } from "../i18n/locales/en";
import { texts as sv } from "../i18n/locales/sv";
import type { WindowConfig } from "../ipc";
import { WindowContent } from "./App";
import type { WindowMode } from "./firstFrame";

// Run when the page is built, in Node: draws the first frame of a window of each mode in each
// language, as the window's own first render draws it before its view can be shown (the window's
// title bar, the view's busy line in the view's place).

export { framePage, frameLanguages, frameName, windowModes } from "./firstFrame";

const textsOf: Record<Language, Record<string, object>> = { en, sv };

/**
 * The code a window of each mode loads first once the page's script runs (views.tsx): its view's,
 * the connect dialog's for a view that opens it at start, and for the editor the project file
 * reader (a window opened with a file reads it at once). A frame's page names it (with the code of
 * the frame's language's texts, i18n/index.ts) to be fetched beside the page's script.
 */
export const frameModules: Record<WindowMode, readonly string[]> = {
  dev: ["web/frame/DevRouter.tsx"],
  dff: ["web/dff/DffView.tsx"],
  "configurable-dff": ["web/dff/DffView.tsx", "web/connection/ConnectDialog.tsx"],
  cfg: ["web/cfg/CfgViews.tsx"],
  "configurable-cfg": ["web/cfg/CfgViews.tsx", "web/connection/ConnectDialog.tsx"],
  "velmora-configurator": ["web/editor/ProjectEditor.tsx", "web/connection/ConnectDialog.tsx", "web/project/scp/read.ts"],
  "modbus-helper": ["web/modbus/ModbusHelper.tsx"],
  log: ["web/log/LogViewer.tsx"],
};

/** The code of each language's texts. */
export const textModules: Record<Language, string> = { en: "web/i18n/locales/en.ts", sv: "web/i18n/locales/sv.ts" };

// A window's configuration as far as its first frame shows it: the mode alone; the view's data
// and connection are not drawn before the view is.
const unit = { type: "net", socketAddr: "127.0.0.1:1024", vaduUnit: { module: { group: 0, station: 0 } } } as const;
const frameConfigs: Record<WindowMode, object> = {
  dev: {},
  dff: { dffJson: null, connection: unit },
  "configurable-dff": { dffJson: null },
  cfg: { cfgText: "", connection: unit },
  "configurable-cfg": { cfgText: "" },
  "velmora-configurator": { scp: null, vaduCon: null, extract: false },
  "modbus-helper": {},
  log: { connection: unit },
};

/** The markup of the first frame of a window of `mode` in `language`, for the page's root. */
export async function renderFirstFrame(mode: WindowMode, language: Language): Promise<string> {
  const instance = i18next.createInstance();
  await instance.use(initReactI18next).init({
    lng: language,
    fallbackLng: [language],
    ns: ["text", "richtext"],
    defaultNS: "text",
    resources: { [language]: textsOf[language] },
    initAsync: false,
    showSupportNotice: false,
    interpolation: { escapeValue: false },
  });
  const config = { mode, ...frameConfigs[mode], serverAddress: "", authToken: "", allowUnreleased: false } as WindowConfig;
  return renderToString(
    <I18nextProvider i18n={instance}>
      <WindowContent config={config} framed={new Promise<never>(() => undefined)} />
    </I18nextProvider>,
  );
}
