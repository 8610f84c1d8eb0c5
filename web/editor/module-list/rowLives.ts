import { createContext, useContext } from "react";

// Rows that come into view while the list scrolls are drawn without their inputs first (mounting
// a row's inputs takes far longer than a frame) and get them one row a frame once it stops. While
// the list moves fast (a flick of the wheel, a drag of the scroll bar: every frame brings rows that
// are gone again a few frames later) a row coming into view shows only its ground at its size, and
// is drawn as soon as the list slows down.

/** How a row is drawn: its ground only, its cells without inputs, or with its inputs. */
export type RowLook = "ground" | "drawn" | "live";

export interface RowLives {
  /** How a row mounting now is drawn. */
  lookAtMount(key: string): RowLook;
  /** A row drawn without inputs waits for its turn to look more; returns the withdrawal. */
  wait(key: string, look: Exclude<RowLook, "live">, become: (look: RowLook) => void): () => void;
  /** The height of a row shown as its ground: what the row took when last drawn, or its estimate. */
  groundHeight(key: string): number;
  /** Gives the row its inputs now (a pointer or the focus is coming to it). */
  now(key: string): void;
}

const always: RowLives = { lookAtMount: () => "live", groundHeight: () => 0, wait: () => () => undefined, now: () => undefined };

export const RowLivesContext = createContext<RowLives>(always);

export const useRowLives = () => useContext(RowLivesContext);
