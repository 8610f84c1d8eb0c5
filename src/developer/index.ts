export { AgentView } from "./AgentView";
export { ApiViewer } from "./ApiViewer";
export { ManagerPage } from "./ManagerPage";
