import { arrivedStartupConfig, startupConfig, translations } from "./startup";
import ReactDOM from "react-dom/client";
import { closeChain } from "./shell/closeChain";
import { App } from "./frame/App";
import { preloadModeView } from "./frame/views";
import "./styles/index.css";

closeChain.install();

// The mode's view loads while the translations do; it is there when the window content is drawn.
const viewLoaded = startupConfig.then(preloadModeView, () => undefined);

translations.then(
  async () => {
    // A configuration that came before the texts is drawn with the first render, its view with
    // it once the view's code is there: the window's first frame shows the view, not a busy line.
    const arrived = arrivedStartupConfig();
    if (arrived) await viewLoaded;
    const root = document.getElementById("root");
    if (root) ReactDOM.createRoot(root).render(<App startup={startupConfig} arrived={arrived} viewLoaded={() => viewLoaded} />);
  },
  (error) => console.error("Failed to set up the translations:", error),
);
