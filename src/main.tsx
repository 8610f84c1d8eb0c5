import { arrivedStartupConfig, startupConfig, translations } from "./startup";
import ReactDOM from "react-dom/client";
import { closeChain } from "./chrome/closeChain";
import { App } from "./frame/App";
import { preloadModeView } from "./frame/views";
import "./styles/index.css";

closeChain.install();

// The mode's view loads while the translations do; it is there when the window content is drawn.
startupConfig.then(
  (config) => preloadModeView(config),
  () => undefined,
);

translations.then(
  () => {
    const root = document.getElementById("root");
    // A configuration that came before the texts is drawn with the first render.
    if (root) ReactDOM.createRoot(root).render(<App startup={startupConfig} arrived={arrivedStartupConfig()} />);
  },
  (error) => console.error("Failed to set up the translations:", error),
);
