import type { WindowConfig } from "./ipc";
import { forwardConsoleToLog } from "./frame/console";
import { initI18n } from "./i18n";
import { api } from "./shell/api";

// The first of the page's modules to run: it asks for the window's start-up configuration and
// the language's texts at once, so that both arrive while the rest of the page's code is still
// being read.

forwardConsoleToLog();

/** The window's start-up configuration, asked for once (first: the shell answers while the texts load). */
export const startupConfig: Promise<WindowConfig> = api.get_startup_config();

/** The translations, set up. */
export const translations = initI18n();

// Whoever waits for it reports a failure; asked for this early, it may fail before anyone does.
let arrived: WindowConfig | undefined;
startupConfig.then(
  (config) => (arrived = config),
  () => undefined,
);

/** The start-up configuration if it has arrived already. */
export const arrivedStartupConfig = (): WindowConfig | undefined => arrived;
