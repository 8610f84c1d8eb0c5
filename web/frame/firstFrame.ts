import type { WindowConfig } from "../ipc";
import type { Language } from "../i18n";

// A window's page may come with the window's first frame already drawn in its HTML (made when
// the page is built, one for each window mode and language, and served for the window's mode
// and language): the root element then names the frame it holds, and the script takes that
// frame over instead of drawing anew.

export type WindowMode = WindowConfig["mode"];

/** Every window mode, each with a first frame of its own. */
export const windowModes: readonly WindowMode[] = [
  "dev",
  "dff",
  "configurable-dff",
  "cfg",
  "configurable-cfg",
  "velmora-configurator",
  "modbus-helper",
  "log",
];

/** The languages the frames are drawn in. */
export const frameLanguages: readonly Language[] = ["en", "sv"];

/** The name of a first frame ("dff.sv"), as the root element's `data-frame` holds it. */
export const frameName = (mode: WindowMode, language: Language) => `${mode}.${language}`;

/** The page file of a first frame ("frame-dff.sv.html"), beside the page's own index.html. */
export const framePage = (mode: WindowMode, language: Language) => `frame-${frameName(mode, language)}.html`;

/** The frame that the page's HTML holds in `root`, if it holds one. */
export const heldFrame = (root: HTMLElement): string | undefined => root.dataset.frame;
