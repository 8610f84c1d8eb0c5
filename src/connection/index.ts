export { ConnectDialog } from "./ConnectDialog";
export { ConnectForm } from "./ConnectForm";
export {
  useBusConnection,
  useUnitConnection,
  useVaduConnection,
  useVaduConnectionContext,
  VaduConnectionProvider,
  type ConnectionLevel,
  type ConnectionPolicy,
  type ConnectionProps,
  type VaduConnectionState,
} from "./VaduConnectionContext";
export { useVaduServerConnection, VaduServerConnectionProvider } from "./VaduServerConnectionContext";
