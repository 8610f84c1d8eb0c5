import type { UnitConnectionProps, VaduConnectionProps as IpcConnectionProps } from "../ipc";
import type { UnitConnection, VaduConnectionProps, VaduUnit } from "../client";

// The shell's connections in the web interface's own form (the client's types).
export type { UnitConnection, VaduConnectionProps };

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
  const unit = props.vaduUnit;
  const vaduUnit: VaduUnit = unit === "central" ? "central" : { group: unit.module.group, station: unit.module.station };
  return { ...toBusConnection(props), vaduUnit };
}
