import { createStrictContext } from "../util/context";

export type IconKind = "default" | "dff";

export interface WindowChromeState {
  setTitle: (title: string) => void;
  setIcon: (kind: IconKind) => void;
  /** Asks the shell to close the window; the close request then runs the close chain. */
  closeWindow: () => void;
  /** While false, the window cannot be closed and the title bar has no close button. */
  setWindowClosable: (closable: boolean) => void;
}

const [WindowChromeContext, useWindowChromeContext] = createStrictContext<WindowChromeState>("WindowChromeContext");
export { WindowChromeContext, useWindowChromeContext };
