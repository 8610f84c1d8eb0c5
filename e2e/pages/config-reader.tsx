// A page of its own for the browser test of the Config Reader, with the interface's styles and
// texts. Its central unit is a table of words that the test fills in (window.centralWords); the
// page records the words asked for and the disconnects (window.centralLog).
import i18next from "i18next";
import ReactDOM from "react-dom/client";
import { initReactI18next } from "react-i18next";
import { ConfigReader } from "../../src/config-image/ConfigReader";
import type { CentralConnection } from "../../src/config-image/reader";
import { configImageTexts } from "../../src/config-image/texts";
import { projectTexts } from "../../src/project/texts";
import "../../src/styles/index.css";

interface CentralLog {
  connected: string[];
  asked: number[];
  disconnects: number;
}

const page = window as unknown as { centralWords: (number | null)[]; centralLog: CentralLog };
page.centralWords = [];
page.centralLog = { connected: [], asked: [], disconnects: 0 };

function connectCentral(address: string): CentralConnection {
  page.centralLog.connected.push(address);
  return {
    readParameter: async (param) => {
      page.centralLog.asked.push(param);
      const word = page.centralWords[param];
      return typeof word === "number" ? { type: "ok", value: word } : { type: "error", error: "silent" };
    },
    disconnect: () => page.centralLog.disconnects++,
  };
}

const component = { damper: { one: "Damper" }, alarm: { one: "Alarm" } };
const common = { dialog: { error: "Error" }, visualization: { more_lines: "more lines", show_all: "Show All" } };
void i18next
  .use(initReactI18next)
  .init({
    lng: "en",
    resources: { en: { text: { ...projectTexts.en, component, common } } },
    ns: ["text"],
    defaultNS: "text",
    interpolation: { escapeValue: false },
    showSupportNotice: false,
  })
  .then(() => {
    i18next.addResourceBundle("en", "text", configImageTexts.en, true, true);
    ReactDOM.createRoot(document.getElementById("root")!).render(<ConfigReader connectCentral={connectCentral} />);
  });
