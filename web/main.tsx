import { arrivedStartupConfig, startupConfig, translations } from "./startup";
import ReactDOM from "react-dom/client";
import { closeChain } from "./shell/closeChain";
import { App } from "./frame/App";
import { frameName, heldFrame } from "./frame/firstFrame";
import { preloadModeView } from "./frame/views";
import { languageInUse } from "./i18n";
import "./styles/index.css";

closeChain.install();

// The mode's view loads while the translations do; it is there when the window content is drawn.
const viewLoaded = startupConfig.then(preloadModeView, () => undefined);

translations.then(
  async () => {
    const root = document.getElementById("root");
    if (!root) return;
    // A page whose HTML holds this window's first frame (its mode's, in its language) has it
    // taken over as it stands; the view is drawn in it once its code is there.
    const held = heldFrame(root);
    if (held) {
      const config = await startupConfig.catch(() => undefined);
      if (config && held === frameName(config.mode, languageInUse())) {
        ReactDOM.hydrateRoot(root, <App startup={startupConfig} arrived={config} framed={viewLoaded} />);
        return;
      }
    }
    // A configuration that came before the texts is drawn with the first render, its view with
    // it once the view's code is there: the window's first frame shows the view, not a busy line.
    const arrived = arrivedStartupConfig();
    if (arrived) await viewLoaded;
    ReactDOM.createRoot(root).render(<App startup={startupConfig} arrived={arrived} viewLoaded={() => viewLoaded} />);
  },
  (error) => console.error("Failed to set up the translations:", error),
);
