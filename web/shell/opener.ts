import { plugin } from "./bridge";

// plugin "opener": open_url {url} -> null; opens the address with the desktop's default handler.
export const openUrl = (url: string) => plugin<null>("opener", "open_url", { url });
