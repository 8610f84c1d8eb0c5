import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { AgentListener, VaduBusConnection } from "../client";
import { Button } from "../kit";

// The developer pages' hold on the bus agent: a subscription that knows when the agent's states
// stopped coming (the server closed the socket), and the notice that says so with a retry.

/** Subscribes `listener` to the agent of `bus`; true once the states stopped, until `retry`. */
export function useAgentStates(bus: VaduBusConnection | undefined, listener: AgentListener): [stopped: boolean, retry: () => void] {
  const [stopped, setStopped] = useState(false);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    setStopped(false);
    return bus?.subscribeAgent(listener, () => setStopped(true));
  }, [bus, listener, attempt]);
  return [stopped, () => setAttempt((n) => n + 1)];
}

export function InventoryStopped({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation();
  return (
    <div role="alert" data-testid="inventory-stopped" className="mb-3 flex items-center gap-3 rounded-md border border-error px-3 py-2">
      <span className="flex-1">{t("manager.inventory_stopped")}</span>
      <Button onClick={onRetry}>{t("common.button.retry")}</Button>
    </div>
  );
}
