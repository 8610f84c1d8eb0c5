import type { VaduUnit } from "./address";
import type { MemType, VaduBusConnection } from "./bus";
import type { CfgProgress } from "./cfgStream";
import type { BusResult } from "./result";

/** A bus connection bound to one unit: its operations without the unit argument. */
export class VaduUnitConnection {
  constructor(
    readonly bus: VaduBusConnection,
    readonly unit: VaduUnit,
  ) {}

  getTypeEnquiry = () => this.bus.getTypeEnquiry(this.unit);
  getParameter = (mem: MemType, parameter: number) => this.bus.getParameter(this.unit, mem, parameter);
  setParameter = (mem: MemType, parameter: number, value: number) => this.bus.setParameter(this.unit, mem, parameter, value);
  getParameterBit = (mem: MemType, parameter: number, bit: number) => this.bus.getParameterBit(this.unit, mem, parameter, bit);
  setParameterBit = (mem: MemType, parameter: number, bit: number, value: boolean) =>
    this.bus.setParameterBit(this.unit, mem, parameter, bit, value);
  getParameterRange = (mem: MemType, start: number, length: number) => this.bus.getParameterRange(this.unit, mem, start, length);
  setParameterRange = (mem: MemType, start: number, values: number[]) => this.bus.setParameterRange(this.unit, mem, start, values);
  getParameterString = (parameter: number) => this.bus.getParameterString(this.unit, parameter);
  setParameterString = (parameter: number, text: string) => this.bus.setParameterString(this.unit, parameter, text);
  uploadCfg = (cfgText: string, onProgress: (progress: CfgProgress) => void) => this.bus.uploadCfg(this.unit, cfgText, onProgress);

  subscribeTypeEnquiry = (callback: (result: BusResult<string>) => void) => this.bus.subscribeTypeEnquiry(this.unit, callback);
  subscribeParameter = (mem: MemType, parameter: number, callback: (result: BusResult<number>) => void) =>
    this.bus.subscribeParameter(this.unit, mem, parameter, callback);
  subscribeBit = (mem: MemType, parameter: number, bit: number, callback: (result: BusResult<boolean>) => void) =>
    this.bus.subscribeBit(this.unit, mem, parameter, bit, callback);
  subscribeString = (parameter: number, callback: (result: BusResult<string>) => void) =>
    this.bus.subscribeString(this.unit, parameter, callback);

  /** Disconnects the whole bus connection. */
  disconnect = () => this.bus.disconnect();
}
