import ReactDOM from "react-dom/client";
import { closeChain } from "./chrome/closeChain";
import { App } from "./frame/App";
import { forwardConsoleToLog } from "./frame/console";
import { initI18n } from "./i18n";
import "./styles/index.css";

forwardConsoleToLog();
closeChain.install();

initI18n().then(
  () => {
    const root = document.getElementById("root");
    if (root) ReactDOM.createRoot(root).render(<App />);
  },
  (error) => console.error("Failed to set up the translations:", error),
);
