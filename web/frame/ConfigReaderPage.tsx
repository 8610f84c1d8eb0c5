import { VaduBusConnection } from "../client";
import { ConfigReader } from "../config-image/ConfigReader";
import { useVaduServerConnection } from "../connection";

/** The Config Reader reaches a central unit through a gateway connection of its own per reading. */
export function ConfigReaderPage() {
  const server = useVaduServerConnection();
  const connectCentral = (socketAddr: string) => {
    const bus = new VaduBusConnection(server, { type: "net", socketAddr });
    return {
      readParameter: (param: number) => bus.getParameter("central", "eeprom", param),
      disconnect: () => bus.disconnect().catch((e) => console.error("Failed to disconnect:", e)),
    };
  };
  return <ConfigReader connectCentral={connectCentral} />;
}
