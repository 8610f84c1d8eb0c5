import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { VaduBusConnection, VaduUnitConnection, type UnitConnection, type VaduConnectionProps } from "../client";
import { closeChain } from "../shell/closeChain";
import { createStrictContext } from "../util/context";
import { useVaduServerConnection } from "./VaduServerConnectionContext";

// The one bus connection of a window: which kind the shown view wants, whether the user may
// choose it, whether the connect dialog is open, and the current connection objects.

export type ConnectionLevel = "bus" | "unit";
export type ConnectionPolicy = "allow" | "request" | "block";

export type ConnectionProps = { type: "bus"; connection: VaduConnectionProps } | { type: "unit"; connection: UnitConnection };

export interface VaduConnectionState {
  allowUserConnection: boolean;
  connectionRequested: boolean;
  connectionLevel: ConnectionLevel | undefined;
  busConnection: VaduBusConnection | undefined;
  unitConnection: VaduUnitConnection | undefined;
  /** The current connection's properties at the current level. */
  connectionProps: ConnectionProps | undefined;
  /** Replaces the connection (the old one is disconnected, not awaited). */
  setConnection: (props: VaduConnectionProps | UnitConnection | undefined) => void;
  setConnectionRequested: (requested: boolean) => void;
  setAllowUserConnection: (allow: boolean) => void;
  setConnectionLevel: (level: ConnectionLevel | undefined) => void;
}

const [VaduConnectionContext, useVaduConnectionContext] = createStrictContext<VaduConnectionState>("VaduConnectionContext");
export { useVaduConnectionContext };

export const useUnitConnection = () => useVaduConnectionContext().unitConnection;

interface Connections {
  bus?: VaduBusConnection;
  unit?: VaduUnitConnection;
}

export function VaduConnectionProvider({ children }: { children?: ReactNode }) {
  const server = useVaduServerConnection();
  const [allowUserConnection, setAllowUserConnection] = useState(false);
  const [connectionRequested, setConnectionRequested] = useState(false);
  const [connectionLevel, setConnectionLevel] = useState<ConnectionLevel>();
  const [connections, setConnections] = useState<Connections>({});
  const current = useRef<VaduBusConnection>();

  const setConnection = useCallback(
    (props: VaduConnectionProps | UnitConnection | undefined) => {
      current.current?.disconnect().catch((e) => console.error("Failed to disconnect:", e));
      current.current = undefined;
      if (!props) {
        setConnections({});
        return;
      }
      setConnectionRequested(false);
      if ("vaduUnit" in props) {
        const { vaduUnit, ...connection } = props;
        const bus = new VaduBusConnection(server, connection as VaduConnectionProps);
        current.current = bus;
        setConnectionLevel("unit");
        setConnections({ bus, unit: new VaduUnitConnection(bus, vaduUnit) });
      } else {
        const bus = new VaduBusConnection(server, props);
        current.current = bus;
        setConnectionLevel("bus");
        setConnections({ bus });
      }
    },
    [server],
  );

  // Closing the window waits for the disconnect of its bus connection.
  const { bus, unit } = connections;
  useEffect(() => (bus ? closeChain.onWillClose(() => bus.disconnect()) : undefined), [bus]);

  const value = useMemo<VaduConnectionState>(() => {
    let connectionProps: ConnectionProps | undefined;
    if (connectionLevel === "bus" && bus) connectionProps = { type: "bus", connection: bus.props };
    if (connectionLevel === "unit" && unit) connectionProps = { type: "unit", connection: { ...unit.bus.props, vaduUnit: unit.unit } };
    return {
      allowUserConnection,
      connectionRequested,
      connectionLevel,
      busConnection: bus,
      unitConnection: connectionLevel === "unit" ? unit : undefined,
      connectionProps,
      setConnection,
      setConnectionRequested,
      setAllowUserConnection,
      setConnectionLevel,
    };
  }, [allowUserConnection, connectionRequested, connectionLevel, bus, unit, setConnection]);

  return <VaduConnectionContext.Provider value={value}>{children}</VaduConnectionContext.Provider>;
}

/**
 * A view's declaration of the connection it works with, while it is shown: its level, its policy
 * and optionally a start connection. Runs again only when the start connection changes; when
 * the view goes away the window is left without a connection.
 */
export function useVaduConnection(level: "bus", policy: ConnectionPolicy, start?: VaduConnectionProps): VaduBusConnection | undefined;
export function useVaduConnection(level: "unit", policy: ConnectionPolicy, start?: UnitConnection): VaduUnitConnection | undefined;
export function useVaduConnection(
  level: ConnectionLevel,
  policy: ConnectionPolicy,
  start?: VaduConnectionProps | UnitConnection,
): VaduBusConnection | VaduUnitConnection | undefined {
  const context = useVaduConnectionContext();
  const { setConnection, setConnectionLevel, setAllowUserConnection, setConnectionRequested } = context;
  const startKey = JSON.stringify(start ?? null);
  const declared = useRef({ level, policy, start });
  declared.current = { level, policy, start };

  useEffect(() => {
    const { level, policy, start } = declared.current;
    setConnectionLevel(level);
    setConnection(start);
    setAllowUserConnection(policy === "allow" || policy === "request");
    setConnectionRequested(policy === "request");
    return () => {
      setConnectionLevel(undefined);
      setConnection(undefined);
      setAllowUserConnection(false);
      setConnectionRequested(false);
    };
  }, [startKey, setConnection, setConnectionLevel, setAllowUserConnection, setConnectionRequested]);

  return level === "bus" ? context.busConnection : context.unitConnection;
}
