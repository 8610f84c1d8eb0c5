import { z } from "zod";
import { isBaudrate, type Baudrate, type PartialAddress } from "../client";
import { baudrate, vaduAddr } from "../client/addressChecks";
import type { ConnectionLevel, ConnectionProps } from "./VaduConnectionContext";

// The values of the connect form: kept in local storage (shared by every window) so that the
// form shows the last choice again, and turned into the connection to make.

export const storageKey = "PrevConnectionFormProps";

export type UnitType = "module" | "central";

export interface ConnectFormValues {
  connectionType: "net" | "serial";
  socketAddr: string;
  serialPort?: string;
  baudrate: Baudrate;
  unitType?: UnitType;
  vaduAddr: PartialAddress;
}

/** What the form shows without a connection and without stored values. */
export const formDefaults: ConnectFormValues = { connectionType: "net", socketAddr: "", baudrate: 4800, vaduAddr: {} };

/** Four numbers 0..255 joined by dots, optionally ":" and a port 1..65535. */
export const ipAddressPattern = String.raw`^((25[0-5]|(2[0-4]|1\d|[1-9]|)\d)\.?\b){4}(:(6553[0-5]|655[0-2]\d|65[0-4]\d{2}|6[0-4]\d{3}|[1-5]\d{4}|[1-9]\d{0,3}))?$`;
const ipAddress = new RegExp(ipAddressPattern);

const fields = {
  connectionType: z.enum(["net", "serial"]),
  socketAddr: z.string(),
  serialPort: z.string(),
  baudrate,
  unitType: z.enum(["module", "central"]),
  vaduAddr: vaduAddr.partial(),
};

/**
 * The stored values, each field checked on its own: a field that fails its check counts as
 * absent, and so does the whole record when it is no JSON object.
 */
export function readStoredValues(storage: Storage = localStorage): Partial<ConnectFormValues> | undefined {
  let stored: unknown;
  try {
    stored = JSON.parse(storage.getItem(storageKey) ?? "null");
  } catch {
    return undefined;
  }
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return undefined;
  const values: Record<string, unknown> = {};
  for (const [name, check] of Object.entries(fields)) {
    const field = check.safeParse((stored as Record<string, unknown>)[name]);
    if (field.success) values[name] = field.data;
  }
  return values as Partial<ConnectFormValues>;
}

/** The values the form shows for a connection. */
export function valuesOfConnection(props: ConnectionProps): ConnectFormValues {
  const c = props.connection;
  const base: ConnectFormValues =
    c.type === "net"
      ? { connectionType: "net", socketAddr: c.socketAddr, baudrate: 4800, vaduAddr: {} }
      : {
          connectionType: "serial",
          socketAddr: "",
          serialPort: c.serialPort,
          baudrate: isBaudrate(c.baudrate) ? c.baudrate : 4800,
          vaduAddr: {},
        };
  if (props.type === "unit") {
    const unit = props.connection.vaduUnit;
    if (unit === "central") return { ...base, unitType: "central" };
    return { ...base, unitType: "module", vaduAddr: { group: unit.group, station: unit.station } };
  }
  return base;
}

/**
 * Saves a connection into the stored values: the fields of its kind are replaced, those of the
 * other kind stay. A baud rate outside the form's list is not stored (the stored one stays).
 */
export function saveConnection(props: ConnectionProps, storage: Storage = localStorage) {
  const stored = readStoredValues(storage) ?? {};
  const values: Record<string, unknown> = {
    connectionType: "net",
    socketAddr: "",
    baudrate: 4800,
    unitType: "module",
    vaduAddr: {},
    ...stored,
  };
  const c = props.connection;
  values.connectionType = c.type;
  if (c.type === "net") values.socketAddr = c.socketAddr;
  else {
    values.serialPort = c.serialPort;
    const rate = c.baudrate ?? 4800;
    if (isBaudrate(rate)) values.baudrate = rate;
  }
  const unit = props.type === "unit" ? props.connection.vaduUnit : undefined;
  if (unit === "central" && c.type === "net") {
    values.unitType = "central";
    values.vaduAddr = {};
  } else if (unit && unit !== "central") {
    values.unitType = "module";
    values.vaduAddr = { group: unit.group, station: unit.station };
  } else {
    values.unitType = "module";
    values.vaduAddr = {};
  }
  storage.setItem(storageKey, JSON.stringify(values));
}

/** The connection that Connect makes, when the values name one. */
export function connectTarget(values: ConnectFormValues, level: ConnectionLevel, ports: readonly string[]): ConnectionProps | undefined {
  const { group, station } = values.vaduAddr;
  const address = group !== undefined && station !== undefined ? { group, station } : undefined;
  if (values.connectionType === "net") {
    if (!ipAddress.test(values.socketAddr)) return undefined;
    const connection = { type: "net" as const, socketAddr: values.socketAddr };
    if (level === "bus") return { type: "bus", connection };
    if (values.unitType === "central") return { type: "unit", connection: { ...connection, vaduUnit: "central" } };
    return address ? { type: "unit", connection: { ...connection, vaduUnit: address } } : undefined;
  }
  if (values.serialPort === undefined || !ports.includes(values.serialPort)) return undefined;
  const connection = { type: "serial" as const, serialPort: values.serialPort, baudrate: values.baudrate };
  if (level === "bus") return { type: "bus", connection };
  return address ? { type: "unit", connection: { ...connection, vaduUnit: address } } : undefined;
}
