// A page of its own for the browser test of the Config Reader, with the interface's styles and
// texts. Its central unit is a table of words that the test fills in (window.centralWords); the
// page records the words asked for and the disconnects (window.centralLog).
import i18next from "i18next";
import ReactDOM from "react-dom/client";
import { initReactI18next } from "react-i18next";
import { ConfigReader } from "../../web/config-image/ConfigReader";
import type { CentralConnection } from "../../web/config-image/reader";
import { resources } from "../../web/i18n/resources";
import "../../web/styles/index.css";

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

void i18next
  .use(initReactI18next)
  .init({
    lng: "en",
    resources: { en: { text: resources.en.text } },
    ns: ["text"],
    defaultNS: "text",
    interpolation: { escapeValue: false },
    showSupportNotice: false,
  })
  .then(() => {
    ReactDOM.createRoot(document.getElementById("root")!).render(<ConfigReader connectCentral={connectCentral} />);
  });
