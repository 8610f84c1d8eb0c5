export { useUnitConnection, useVaduConnection, useVaduConnectionContext, VaduConnectionProvider } from "./VaduConnectionContext";
export { useVaduServerConnection, VaduServerConnectionProvider } from "./VaduServerConnectionContext";
