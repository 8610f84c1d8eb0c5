import { createContext, useContext } from "react";

// Rows that come into view while the list scrolls are drawn without their inputs first (mounting
// a row's inputs takes far longer than a frame) and get them one row a frame once it stops.

export interface RowLives {
  /** Whether a row mounting now gets its inputs at once. */
  liveAtMount(key: string): boolean;
  /** A row drawn without inputs waits for its turn; returns the withdrawal. */
  wait(key: string, upgrade: () => void): () => void;
  /** Gives the row its inputs now (a pointer or the focus is coming to it). */
  now(key: string): void;
}

const always: RowLives = { liveAtMount: () => true, wait: () => () => undefined, now: () => undefined };

export const RowLivesContext = createContext<RowLives>(always);

export const useRowLives = () => useContext(RowLivesContext);
