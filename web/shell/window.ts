import { listen, plugin } from "./bridge";

// Operations of the calling window (plugin "window"). Payloads:
//   set_title {title: string}, set_icon {path: string}, set_closable {closable: boolean}
//   is_resizable {} -> boolean, is_maximized {} -> boolean, inner_size {} -> InnerSize
//   minimize, toggle_maximize, close, destroy, start_dragging: {} -> null

export interface InnerSize {
  width: number;
  height: number;
}

const call = <T = null>(command: string, payload: object = {}) => plugin<T>("window", command, payload);

export const setTitle = (title: string) => call("set_title", { title });
/** Sets the native window icon to a PNG file (an absolute path, see path.ts). */
export const setIcon = (path: string) => call("set_icon", { path });
export const setClosable = (closable: boolean) => call("set_closable", { closable });
export const isResizable = () => call<boolean>("is_resizable");
export const isMaximized = () => call<boolean>("is_maximized");
export const innerSize = () => call<InnerSize>("inner_size");
export const minimize = () => call("minimize");
export const toggleMaximize = () => call("toggle_maximize");
/** Asks to close the window: the shell answers with a close-requested event. */
export const close = () => call("close");
/** Removes the window at once. */
export const destroy = () => call("destroy");
export const startDragging = () => call("start_dragging");

export const onResized = (handler: (size: InnerSize) => void) => listen<InnerSize>("window:resized", handler);
export const onCloseRequested = (handler: () => void) => listen("window:close-requested", () => handler());
