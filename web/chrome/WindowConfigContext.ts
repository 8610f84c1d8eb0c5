import type { WindowConfig } from "../ipc";
import { createStrictContext } from "../util/context";

// The window's start-up configuration, for the views below the window's root that follow its
// settings (whether lists that offer module models may offer the unreleased ones).

export const [WindowConfigContext, useWindowConfig] = createStrictContext<WindowConfig>("WindowConfig");
