import { createStore } from "zustand/vanilla";
import { compareAddresses, isSilentCell, type AgentState, type ModuleRecord, type VaduAddress } from "../client";

// The Manager's modules: the agent's modules without the silent ones, ordered by address.

export interface ManagerState {
  modules: [VaduAddress, ModuleRecord][];
  updateFromAgentState: (state: AgentState) => void;
}

export const createManagerStore = () =>
  createStore<ManagerState>((set) => ({
    modules: [],
    updateFromAgentState: (state) =>
      set({
        modules: state.modules.filter(([, m]) => !isSilentCell(m.deviceType)).sort(([a], [b]) => compareAddresses(a, b)),
      }),
  }));
