import { createApi } from "../ipc";
import { invoke } from "./bridge";

/** The shell's own IPC operations, for this page. */
export const api = createApi((command, args) => invoke(command, args));
