import { describe, expect, it } from "vitest";
import type { ModelKey } from "../catalogue/models";
import type { CentralUnit } from "./addressing";
import {
  cachedStatusOffered,
  categoriesOfModels,
  categoryRows,
  centralHiddenCommands,
  modbusAddressing,
  modbusSlaveAddress,
  type ModbusAddressingInput,
  type ModbusRow,
} from "./addressing";

describe("modbusSlaveAddress", () => {
  it.each([
    [{ group: 0, station: 1 }, 1],
    [{ group: 61, station: 5 }, 69],
    [{ group: 63, station: 63 }, 255],
    [{ group: 0 }, undefined],
    [{}, undefined],
  ])("%j gives %s", (address, id) => expect(modbusSlaveAddress(address)).toBe(id));
});

describe("categoriesOfModels", () => {
  const dma = ["statusBits", "commandBits", "runningValues", "analogOutputs"];
  const io = ["digitalInputs", "digitalOutputs", "counters"];
  it.each<[ModelKey, string[]]>([
    ["CTR", ["fireCellCommands", "fireCellStatus", "ctrIO", "globalActions", "serviceMode", "busStatus"]],
    ["DMA-1_004", dma],
    ["DMA-0_109", dma],
    ["DMA-1_015", dma],
    ["IOA", io],
    ["IOB", io],
    ["IOD", io],
    ["IOC", ["digitalIO", "digitalOutputs"]],
  ])("%s", (model, categories) => expect(categoriesOfModels([model])).toEqual(categories));

  it("takes each category once over a list of models, the fire-cell ones first with CTR", () => {
    expect(categoriesOfModels(["DMA-1_004", "DMA-1_015", "DMA-0_004", "DMA-0_109"])).toEqual(dma);
    expect(categoriesOfModels(["IOC", "IOA"])).toEqual(["digitalIO", "digitalOutputs", "digitalInputs", "counters"]);
    expect(categoriesOfModels(["IOA", "CTR"])).toEqual([
      "fireCellCommands",
      "fireCellStatus",
      ...io,
      "ctrIO",
      "globalActions",
      "serviceMode",
      "busStatus",
    ]);
  });
});

describe("the central unit's part", () => {
  it.each<[CentralUnit, ModelKey, boolean]>([
    ["CTR", "DMA-1_004", true],
    ["CTR", "DMA-0_109", true],
    ["GTW", "DMA-1_004", false],
    ["CTR", "IOA", false],
    ["CTR", "CTR", false],
  ])("read cached status behind %s for %s: %s", (central, model, offered) => expect(cachedStatusOffered(central, model)).toBe(offered));

  it("keeps the central unit's hidden commands away with CTR only", () => {
    const ctr = categoryRows("commandBits", "DMA-1_004", "CTR");
    const gtw = categoryRows("commandBits", "DMA-1_004", "GTW");
    expect(centralHiddenCommands.filter((n) => ctr.includes(n))).toEqual([]);
    expect(centralHiddenCommands.filter((n) => gtw.includes(n))).toEqual(centralHiddenCommands);
    expect(ctr).toEqual(gtw.filter((n) => !centralHiddenCommands.includes(n)));
  });
});

describe("modbusAddressing", () => {
  const at = (over: Partial<ModbusAddressingInput>): ModbusRow =>
    modbusAddressing({
      model: "DMA-1_004",
      name: "statusFlagFire",
      valueFormat: "register",
      readCachedStatus: false,
      slaveAddress: 1,
      base: 1,
      ...over,
    });

  it.each<[string, Partial<ModbusAddressingInput>, ModbusRow]>([
    ["register view", {}, { realSlaveAddr: 1, readCode: 3, writeCode: undefined, addresses: [33], bitOffset: 1 }],
    ["register view, base 0", { base: 0 }, { realSlaveAddr: 1, readCode: 3, writeCode: undefined, addresses: [32], bitOffset: 1 }],
    [
      "coil view",
      { valueFormat: "coil" },
      { realSlaveAddr: 1, readCode: 1, writeCode: undefined, addresses: [514], bitOffset: "noBitOffsetForCoil" },
    ],
    [
      "coil view, base 0",
      { valueFormat: "coil", base: 0 },
      { realSlaveAddr: 1, readCode: 1, writeCode: undefined, addresses: [513], bitOffset: "noBitOffsetForCoil" },
    ],
    ["cached status", { readCachedStatus: true }, { realSlaveAddr: 60, readCode: 3, writeCode: undefined, addresses: [258], bitOffset: 1 }],
    [
      "cached status, coil",
      { readCachedStatus: true, valueFormat: "coil" },
      { realSlaveAddr: 60, readCode: 1, writeCode: undefined, addresses: [4114], bitOffset: "noBitOffsetForCoil" },
    ],
    [
      "cached status, no address",
      { readCachedStatus: true, slaveAddress: undefined },
      { realSlaveAddr: 60, readCode: 3, writeCode: undefined, addresses: "missingSlaveAddr", bitOffset: 1 },
    ],
    [
      "no address",
      { slaveAddress: undefined },
      { realSlaveAddr: "missingSlaveAddr", readCode: 3, writeCode: undefined, addresses: [33], bitOffset: 1 },
    ],
    ["a writable command", { name: "commandCloseDamper" }, { realSlaveAddr: 1, readCode: 3, writeCode: 6, addresses: [45], bitOffset: 3 }],
    [
      "a writable command as coil, cache ignored",
      { name: "commandCloseDamper", valueFormat: "coil", readCachedStatus: true },
      { realSlaveAddr: 1, readCode: 1, writeCode: 5, addresses: [44 * 16 + 3 + 1], bitOffset: "noBitOffsetForCoil" },
    ],
    [
      "a two-word counter",
      { model: "IOB", name: "digitalInput14Counter" },
      { realSlaveAddr: 1, readCode: 3, writeCode: 6, addresses: [31, 32], bitOffset: "noBitOffsetForFullParam" },
    ],
    [
      "a counter as coil",
      { model: "IOB", name: "digitalInput14Counter", valueFormat: "coil" },
      { realSlaveAddr: 1, readCode: undefined, writeCode: undefined, addresses: "readingFullParamAsCoil", bitOffset: "noBitOffsetForCoil" },
    ],
    [
      "fire cell 17",
      { model: "CTR", name: "fireCellCloseDampers", fireCell: 17, slaveAddress: 60, base: 0 },
      { realSlaveAddr: 60, readCode: 3, writeCode: 6, addresses: [41], bitOffset: 0 },
    ],
    [
      "fire cell 20 of set fire",
      { model: "CTR", name: "fireCellSetFire", fireCell: 20, slaveAddress: 60, base: 0 },
      { realSlaveAddr: 60, readCode: 3, writeCode: 6, addresses: [163], bitOffset: 3 },
    ],
    [
      "no fire cell",
      { model: "CTR", name: "fireCellFireStatus", slaveAddress: 60 },
      { realSlaveAddr: 60, readCode: 3, writeCode: undefined, addresses: "missingFireCell", bitOffset: "missingFireCell" },
    ],
    [
      "no fire cell as coil",
      { model: "CTR", name: "fireCellFireStatus", slaveAddress: 60, valueFormat: "coil" },
      { realSlaveAddr: 60, readCode: 1, writeCode: undefined, addresses: "missingFireCell", bitOffset: "noBitOffsetForCoil" },
    ],
  ])("%s", (_, input, row) => expect(at(input)).toEqual(row));
});
