import { twoDigits } from "../util/twoDigits";

// Bus addresses as the web interface writes, orders and reads them.

export interface VaduAddress {
  group: number;
  station: number;
}

/** An address while it is edited: either part may still be missing. */
export interface PartialAddress {
  group?: number;
  station?: number;
}

/** A unit on a bus: the central unit, or a module's address. */
export type VaduUnit = "central" | VaduAddress;

const part = (n: number | undefined) => (n === undefined ? "--" : twoDigits(n));

/** "GG:SS", two hyphens standing for a missing part. */
export const formatAddress = (address: PartialAddress): string => `${part(address.group)}:${part(address.station)}`;

/** The address order: group × 64 + station, a missing group counting as −1 and a missing station as 0. */
export const addressOrder = (address: PartialAddress): number => (address.group ?? -1) * 64 + (address.station ?? 0);
export const compareAddresses = (a: PartialAddress, b: PartialAddress): number => addressOrder(a) - addressOrder(b);
export const sameAddress = (a: PartialAddress, b: PartialAddress): boolean => addressOrder(a) === addressOrder(b);

/** Group 0..63 and station 1..63, leading zeros optional. */
export const addressPattern = /^([0-5]?[0-9]|6[0-3]):(0?[1-9]|[1-5][0-9]|6[0-3])$/;

/** An address text of the pattern as {group, station}; anything else gives nothing. */
export function parseAddressText(text: string): VaduAddress | undefined {
  const m = addressPattern.exec(text);
  return m ? { group: Number(m[1]), station: Number(m[2]) } : undefined;
}

/**
 * The host part of a socket address: "HOST:PORT", "[IPV6]:PORT" (brackets dropped) or a host
 * alone, a bare IPv6 address included.
 */
export function socketAddrHost(socketAddr: string): string {
  const bracketed = /^\[([^\]]*)\](?::\d*)?$/.exec(socketAddr);
  if (bracketed) return bracketed[1] ?? "";
  const colon = socketAddr.indexOf(":");
  if (colon < 0 || socketAddr.lastIndexOf(":") !== colon) return socketAddr;
  return socketAddr.slice(0, colon);
}

export const baudrates = [300, 600, 1200, 2400, 4800, 9600, 19200] as const;
export type Baudrate = (typeof baudrates)[number];
export const isBaudrate = (n: unknown): n is Baudrate => baudrates.includes(n as Baudrate);
