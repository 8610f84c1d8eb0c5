import { useCallback, useEffect, useState } from "react";
import { failed, ok, type BusResult, type MemType, type VaduUnitConnection } from "../client";
import { useUnitConnection } from "../connection";
import { useLoggerContext } from "./contexts";
import { maskBits } from "./mask";

// A bound field's road to its unit: the latest answer of its word, bit, text or type enquiry
// and a write that shows its value at once.

/** What a field without a usable parameter shows: its error state, and it asks nothing. */
const unusable: BusResult<never> = failed("vaduServerError");

/** "ParameterNr" (1 when absent) when it is a parameter the server can take. */
export function parameterOf(value: unknown): number | undefined {
  const parameter = value ?? 1;
  return typeof parameter === "number" && Number.isInteger(parameter) && parameter >= 0 && parameter <= 0xffff ? parameter : undefined;
}

export const memOf = (memoryType: unknown): MemType => (memoryType === "mtEEprom" ? "eeprom" : "ram");

const exceptionText = (e: unknown) => {
  try {
    return JSON.stringify(e instanceof Error ? { name: e.name, message: e.message } : e) ?? String(e);
  } catch {
    return String(e);
  }
};

type Subscribe<T> = (callback: (result: BusResult<T>) => void) => () => void;
type Write<T> = (value: T) => Promise<BusResult<T>>;

/**
 * One subscription and its writes; `key` names what is read, so a new key or a new connection
 * subscribes again. Without a key (no usable parameter) the state is the error state; without a
 * unit connection nothing is read and the state stays absent.
 */
function useBinding<T>(
  unit: VaduUnitConnection | undefined,
  key: string | undefined,
  subscribe: Subscribe<T> | undefined,
  write: Write<T> | undefined,
) {
  const log = useLoggerContext();
  const [state, setState] = useState<BusResult<T>>();
  const usable = key !== undefined;
  useEffect(() => {
    setState(undefined);
    return subscribe?.(setState);
    // The key names what the subscribe reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [unit, key]);
  const writeValue = useCallback(
    (value: T) => {
      if (!write) return;
      setState(ok(value));
      write(value).then(setState, (e: unknown) => {
        log(exceptionText(e));
        setState(undefined);
      });
    },
    [write, log],
  );
  return [usable ? state : unusable, writeValue] as const;
}

export function useParameterWord(mem: MemType, parameter: number | undefined) {
  const unit = useUnitConnection();
  const usable = unit && parameter !== undefined;
  return useBinding<number>(
    unit,
    parameter === undefined ? undefined : `${mem}/${parameter}`,
    usable ? (cb) => unit.subscribeParameter(mem, parameter, cb) : undefined,
    usable ? (word) => unit.setParameter(mem, parameter, word) : undefined,
  ) as readonly [BusResult<number> | undefined, (word: number) => void];
}

/** The bit that a check box's mask names: the lowest set bit; undefined when none is set. */
export function maskBit(mask: string): { bit: number | undefined; multiple: boolean } {
  const bits = maskBits(mask, 16);
  return { bit: bits[0], multiple: bits.length > 1 };
}

export function useParameterBit(mem: MemType, parameter: number | undefined, mask: string) {
  const unit = useUnitConnection();
  const log = useLoggerContext();
  const { bit, multiple } = maskBit(mask);
  useEffect(() => {
    if (multiple) log("Multiple bit bitmask used in useParameterBit");
  }, [multiple, log]);
  const usable = unit && parameter !== undefined && bit !== undefined;
  return useBinding<boolean>(
    unit,
    parameter === undefined || bit === undefined ? undefined : `${mem}/${parameter}/${bit}`,
    usable ? (cb) => unit.subscribeBit(mem, parameter, bit, cb) : undefined,
    usable ? (value) => unit.setParameterBit(mem, parameter, bit, value) : undefined,
  ) as readonly [BusResult<boolean> | undefined, (value: boolean) => void];
}

export function useParameterString(parameter: number | undefined) {
  const unit = useUnitConnection();
  const usable = unit && parameter !== undefined;
  return useBinding<string>(
    unit,
    parameter === undefined ? undefined : `text/${parameter}`,
    usable ? (cb) => unit.subscribeString(parameter, cb) : undefined,
    usable ? (text) => unit.setParameterString(parameter, text) : undefined,
  ) as readonly [BusResult<string> | undefined, (text: string) => void];
}

export function useTypeEnquiry() {
  const unit = useUnitConnection();
  return useBinding<string>(unit, "type", unit ? (cb) => unit.subscribeTypeEnquiry(cb) : undefined, undefined)[0];
}
