import { useState } from "react";
import { compareAddresses, formatAddress, isSilentCell, type AgentState, type ValueCell } from "../client";
import { useVaduConnection } from "../connection";
import { BusyLine, Checkbox } from "../kit";
import { InventoryStopped, useAgentStates } from "./InventoryStopped";

// The agent's raw state: every value cell of every module it has visited.

const columns = [
  ["deviceType", "Device Type"],
  ["fwVer", "FW Ver"],
  ["variant", "Variant"],
  ["option", "Option"],
  ["serialNr", "Serial Nr"],
] as const;

/** The time of day in UTC, without the date and fractions. */
export const utcTimeOfDay = (time: Date) => time.toISOString().slice(11, 19);

function Cell({ cell, showTimes }: { cell: ValueCell<string | number>; showTimes: boolean }) {
  const text = cell === "notApplicable" ? "-" : cell === "none" ? "..." : "error" in cell ? cell.error.title : String(cell.value);
  return (
    <td className="px-2 py-0.5">
      <div className="flex gap-3">
        <span className="flex-1 whitespace-nowrap">{text}</span>
        {showTimes && typeof cell === "object" && <span className="font-light text-moon/60">{utcTimeOfDay(cell.time)}</span>}
      </div>
    </td>
  );
}

export function AgentView() {
  const bus = useVaduConnection("bus", "request");
  const [state, setState] = useState<AgentState>();
  const [showSilent, setShowSilent] = useState(false);
  const [showTimes, setShowTimes] = useState(false);

  const [stopped, retry] = useAgentStates(bus, setState);

  const notice = stopped && <InventoryStopped onRetry={retry} />;
  if (!state) {
    return (
      <div className="p-4">
        {notice}
        {bus && !stopped ? <BusyLine>Waiting for the agent's first state</BusyLine> : "Not connected"}
      </div>
    );
  }
  // Silent addresses take no room unless shown: their rows are left out, not hidden.
  const modules = [...state.modules]
    .filter(([, module]) => showSilent || !isSilentCell(module.deviceType))
    .sort(([a], [b]) => compareAddresses(a, b));
  return (
    <div className="p-4" data-testid="agent-view">
      {notice}
      <div className="mb-3 flex gap-4">
        <Checkbox checked={showSilent} onChange={(e) => setShowSilent(e.currentTarget.checked)}>
          Show silent
        </Checkbox>
        <Checkbox checked={showTimes} onChange={(e) => setShowTimes(e.currentTarget.checked)}>
          Show times
        </Checkbox>
        <Checkbox checked={state.active} disabled readOnly>
          Agent active
        </Checkbox>
      </div>
      <table className="text-sm">
        <thead>
          <tr className="text-left">
            <th className="px-2">Address</th>
            {columns.map(([, heading]) => (
              <th key={heading} className="px-2">
                {heading}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {modules.map(([address, module]) => (
            <tr key={formatAddress(address)}>
              <td className="px-2 py-0.5">{formatAddress(address)}</td>
              {columns.map(([field]) => (
                <Cell key={field} cell={module[field]} showTimes={showTimes} />
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
