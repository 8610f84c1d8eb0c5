import { plugin } from "./bridge";

// plugin "os": os_type {} -> "linux" | "windows" | "macos" | ...
export const osType = () => plugin<string>("os", "os_type");
