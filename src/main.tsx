import { startupConfig, translations } from "./startup";
import ReactDOM from "react-dom/client";
import { closeChain } from "./chrome/closeChain";
import { App } from "./frame/App";
import { preloadModeView } from "./frame/views";
import "./styles/index.css";

closeChain.install();

// The mode's view loads while the translations do; it is there when the window content is drawn.
startupConfig.then(
  (config) => preloadModeView(config.mode),
  () => undefined,
);

translations.then(
  () => {
    const root = document.getElementById("root");
    if (root) ReactDOM.createRoot(root).render(<App startup={startupConfig} />);
  },
  (error) => console.error("Failed to set up the translations:", error),
);
