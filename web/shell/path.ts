import { plugin } from "./bridge";

// plugin "path": resolve_directory {directory: "resource", path: string} -> string, the absolute
// path of a file below the application's resource folder.
export const resolveResource = (path: string) => plugin<string>("path", "resolve_directory", { directory: "resource", path });
