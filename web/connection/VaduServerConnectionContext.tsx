import type { ReactNode } from "react";
import type { VaduServerConnection } from "../client";
import { createStrictContext } from "../util/context";

const [VaduServerConnectionContext, useVaduServerConnection] = createStrictContext<VaduServerConnection>("VaduServerConnectionContext");
export { useVaduServerConnection };

/** The window's client of the local server, for every view of the window. */
export function VaduServerConnectionProvider({ connection, children }: { connection: VaduServerConnection; children?: ReactNode }) {
  return <VaduServerConnectionContext.Provider value={connection}>{children}</VaduServerConnectionContext.Provider>;
}
