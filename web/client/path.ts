import { formatAddress, type VaduAddress, type VaduUnit } from "./address";

// The web interface's own form of connections (a serial connection without a baud rate has
// none), and the request paths built from them.

export type VaduConnectionProps = { type: "net"; socketAddr: string } | { type: "serial"; serialPort: string; baudrate?: number };

export type UnitConnection = VaduConnectionProps & { vaduUnit: VaduUnit };

export type PathSegment = string | number | VaduAddress;

/** The segments of a unit: "units" and its address, or "central". */
export const unitSegments = (unit: VaduUnit): PathSegment[] => (unit === "central" ? ["central"] : [unit]);

/**
 * A request path below the base address: the connection's prefix, then the segments (an address
 * adds "units" and its text); every segment URL-encoded on its own, so ":" and "/" inside a port
 * name or an address are encoded too.
 */
export function buildPath(props: VaduConnectionProps, segments: PathSegment[] = []): string {
  const parts: string[] =
    props.type === "net"
      ? ["net", props.socketAddr]
      : ["serial", props.baudrate === undefined ? props.serialPort : `${props.serialPort}:${props.baudrate}`];
  for (const segment of segments) {
    if (typeof segment === "object") parts.push("units", formatAddress(segment));
    else parts.push(String(segment));
  }
  return parts.map(encodeURIComponent).join("/");
}
