import type { UnitConnectionProps, VaduConnectionProps as IpcConnectionProps } from "../ipc";

// The web interface's own form of connections: a unit is "central" or a bus address; a serial
// connection without a baud rate has none (rather than null).

export interface VaduAddress {
  group: number;
  station: number;
}

export type VaduUnit = "central" | VaduAddress;

export type VaduConnectionProps =
  | { type: "net"; socketAddr: string }
  | { type: "serial"; serialPort: string; baudrate?: number };

export type UnitConnection = VaduConnectionProps & { vaduUnit: VaduUnit };

const gatewayDefaultPort = ":1024";

/** A connection of the shell in the web form; the gateway's default port is not shown. */
export function toBusConnection(props: IpcConnectionProps): VaduConnectionProps {
  if (props.type === "net") {
    const { socketAddr } = props;
    return {
      type: "net",
      socketAddr: socketAddr.endsWith(gatewayDefaultPort) ? socketAddr.slice(0, -gatewayDefaultPort.length) : socketAddr,
    };
  }
  return props.baudrate === null
    ? { type: "serial", serialPort: props.serialPort }
    : { type: "serial", serialPort: props.serialPort, baudrate: props.baudrate };
}

/** A unit connection of the shell in the web form: {"module": {group, station}} becomes the address. */
export function toUnitConnection(props: UnitConnectionProps): UnitConnection {
  const unit = props.vaduUnit as UnitConnectionProps["vaduUnit"] | { module: VaduAddress };
  let vaduUnit: VaduUnit;
  if (unit === "central") vaduUnit = "central";
  else if ("module" in unit) vaduUnit = { group: unit.module.group, station: unit.module.station };
  else vaduUnit = { group: unit.group, station: unit.station };
  return { ...toBusConnection(props), vaduUnit };
}
