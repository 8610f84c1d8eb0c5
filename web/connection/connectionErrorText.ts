import type { TFunction } from "i18next";
import { errorTextKey, type BusErrorCode, type VaduConnectionProps } from "../client";

/** The baud rates that the bus runs at (a serial handle with any other rate is refused). */
const busBaudrates = [300, 600, 1200, 2400, 4800, 9600, 19200, 38400];

/**
 * What is wrong with a connection, by the error of a read over it: a handle that the server
 * refused is told by its cause (a baud rate the bus does not use, a gateway address that cannot
 * be reached); every other code by its own text.
 */
export function connectionErrorText(props: VaduConnectionProps, error: BusErrorCode, t: TFunction): string {
  if (error === "invalidConnection") {
    if (props.type === "serial" && props.baudrate !== undefined && !busBaudrates.includes(props.baudrate)) {
      return t("connect_vadu.error.baudrate_not_on_bus", { baudrate: props.baudrate });
    }
    if (props.type === "net") return t("connect_vadu.error.invalid_gateway_address", { socketAddr: props.socketAddr });
  }
  return t(errorTextKey(error));
}
