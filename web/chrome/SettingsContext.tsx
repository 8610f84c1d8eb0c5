import { useEffect, useMemo, useState, type ReactNode } from "react";
import { createStrictContext } from "../util/context";

export interface SettingsState {
  open: boolean;
  setOpen: (open: boolean) => void;
  /** Whether the title bar shows the settings button. */
  enabled: boolean;
  setEnabled: (enabled: boolean) => void;
}

const [SettingsContext, useSettingsContext] = createStrictContext<SettingsState>("SettingsContext");
export { useSettingsContext };

export function SettingsProvider({ initiallyEnabled = false, children }: { initiallyEnabled?: boolean; children?: ReactNode }) {
  const [open, setOpen] = useState(false);
  const [enabled, setEnabled] = useState(initiallyEnabled);
  const value = useMemo(() => ({ open, setOpen, enabled, setEnabled }), [open, enabled]);
  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}

/** A view's declaration of the settings button; it stays when the view goes away. */
export function useSettingsEnabled(enabled: boolean) {
  const { setEnabled } = useSettingsContext();
  useEffect(() => setEnabled(enabled), [enabled, setEnabled]);
}
