import i18next from "i18next";
import { beforeAll, describe, expect, it } from "vitest";
import { moduleModels } from "../catalogue/models";
import { resources } from "../i18n/resources";
import {
  dataPointEnumText,
  dataPointMask,
  dataPointNames,
  dataPointParams,
  dataPointsAt,
  dataPointValue,
  dataPointValueText,
  displayNameKey,
  findDataPoint,
  getDataPoint,
  isDataPointName,
} from "./operations";
import type { DataPoint } from "./schema";

const i18n = i18next.createInstance();
const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values);
beforeAll(async () => {
  await i18n.init({
    lng: "en",
    resources: { en: { text: resources.en.text } },
    ns: ["text"],
    defaultNS: "text",
    interpolation: { escapeValue: false },
  });
});

const signedField: DataPoint = {
  type: "signed",
  param: { type: "partialParam", param: 5, bit: 4, bitLength: 4 },
  vaduWritable: true,
  defaultValue: 0,
  unit: null,
};

describe("reading a word", () => {
  it("reads the baud rate and the group address out of word 0", () => {
    const baud = getDataPoint("DMA-1_004", "baudrate");
    const group = getDataPoint("DMA-1_004", "groupAddress");
    expect(dataPointMask(0, baud)).toBe(0x0f00);
    expect(dataPointValue(0, 0x0705, baud)).toBe(7);
    expect(dataPointEnumText(0x0705, "baudrate", "DMA-1_004", t)).toBe("4800");
    expect(dataPointValue(0, 0x0705, group)).toBe(5);
    expect(dataPointValueText("groupAddress", group, 5, t)).toBe("05");
  });

  it("reads the variant, the temperature and the watchdog", () => {
    expect(dataPointValue(2, 0x0002, getDataPoint("DMA-0_004", "variant"))).toBe(2);
    expect(dataPointEnumText(0x0002, "variant", "DMA-0_004", t)).toBe(moduleModels["DMA-0_004"].dispName);
    const temperature = getDataPoint("DMA-1_004", "currentTemperature");
    expect(dataPointValue(56, 0xfff6, temperature)).toBe(-1);
    expect(dataPointValueText("currentTemperature", temperature, -1, t)).toBe("-1°C");
    const watchdog = getDataPoint("IOD", "watchdogTimeout");
    expect(dataPointValue(3, 0x0a00, watchdog)).toBe(2.5);
    expect(dataPointValueText("watchdogTimeout", watchdog, 2.5, t)).toBe("2.5s");
    expect(dataPointValueText("watchdogTimeout", watchdog, 0, t)).toBe("off");
  });

  it.each<[string, number, number, DataPoint, boolean | number | undefined]>([
    ["a signed field with its top bit set", 5, 0x00f0, signedField, -1],
    ["a signed field without it", 5, 0xff7f, signedField, 7],
    ["a signed whole word", 56, 0x8000, getDataPoint("DMA-1_004", "currentTemperature"), -3276.8],
    ["a scaled field with an offset", 3, 0x0004, getDataPoint("IOD", "digitalInputDebounce"), 0.05],
    ["a scale without float noise", 56, 3, getDataPoint("DMA-1_004", "currentTemperature"), 0.3],
    ["a partial field", 1, 0xff3c, getDataPoint("IOD", "stationAddress"), 0x3f],
    ["a set bit", 32, 0x0080, getDataPoint("DMA-1_022", "statusFlagButtonActivated"), true],
    ["a clear bit", 32, 0xff7f, getDataPoint("DMA-1_022", "statusFlagButtonActivated"), false],
    ["an enumeration, raw", 4, 0x0400, getDataPoint("DMA-1_015", "analogInputType"), 8],
    ["a date, raw", 4103, 0x2c21, getDataPoint("IOD", "logResetDate"), 0x2c21],
    ["a text", 256, 0x4142, getDataPoint("IOA", "plcName"), undefined],
    ["another parameter", 57, 0x0001, getDataPoint("DMA-1_004", "currentTemperature"), undefined],
  ])("dataPointValue of %s", (_, param, word, d, value) => {
    expect(dataPointValue(param, word, d)).toBe(value);
  });

  it.each<[string, number, DataPoint, number]>([
    ["another parameter", 1, getDataPoint("IOA", "baudrate"), 0],
    ["a whole word", 56, getDataPoint("DMA-1_004", "currentTemperature"), 0xffff],
    ["a word of a text", 271, getDataPoint("IOA", "plcName"), 0xffff],
    ["the word after a text", 272, getDataPoint("IOA", "plcName"), 0],
    ["a bit", 44, getDataPoint("DMA-1_015", "commandSetRelay"), 0x0020],
    ["a field", 4, getDataPoint("DMA-1_015", "analogInputType"), 0x3f80],
    ["a six-bit field", 0, getDataPoint("IOD", "groupAddress"), 0x003f],
  ])("dataPointMask at %s", (_, param, d, mask) => {
    expect(dataPointMask(param, d)).toBe(mask);
  });

  it("gives enumeration texts only for names the model has and values that match", () => {
    expect(dataPointEnumText(0x0400, "analogInputType", "DMA-1_015", t)).toBe("2 to 10V");
    expect(dataPointEnumText(0x0100, "analogInputType", "DMA-1_015", t)).toBe("0 to 10V");
    expect(dataPointEnumText(0x0000, "baudrate", "IOC", t)).toBeUndefined();
    expect(dataPointEnumText(0x0400, "analogInputType", "DMA-1_004", t)).toBeUndefined();
    expect(dataPointEnumText(0x0001, "statusFlagStandBy", "DMA-1_004", t)).toBeUndefined();
  });
});

describe("value texts", () => {
  const station = getDataPoint("CTR", "stationAddress");
  const watchdog = getDataPoint("DMA-1_004", "watchdogTimeout");
  it.each<[string, string, DataPoint, boolean | number, string]>([
    ["an address with two digits", "stationAddress", station, 5, "05"],
    ["an address of two digits", "stationAddress", station, 60, "60"],
    ["the watchdog off before its unit", "watchdogTimeout", watchdog, 0, "off"],
    ["the watchdog with its unit", "watchdogTimeout", watchdog, 30, "30s"],
    ["a value with its unit", "maxDamperClosingTime", getDataPoint("DMA-1_004", "maxDamperClosingTime"), 40, "40s"],
    ["a percentage", "timerSwitchesDamper1PositionTo", getDataPoint("DMA-1_015", "timerSwitchesDamper1PositionTo"), 75, "75%"],
    ["a boolean that is set", "logEnabled", getDataPoint("IOD", "logEnabled"), true, "on"],
    ["a boolean that is clear", "logEnabled", getDataPoint("IOD", "logEnabled"), false, "off"],
    ["a number without a unit", "fireAlarmAmount", getDataPoint("CTR", "fireAlarmAmount"), 12, "12"],
    ["an enumeration's raw number", "baudrate", getDataPoint("CTR", "baudrate"), 7, "7"],
  ])("dataPointValueText of %s", (_, name, d, value, text) => {
    expect(dataPointValueText(name, d, value, t)).toBe(text);
  });
});

describe("looking data points up", () => {
  it("lists the status word of the button model from bit 15 down, or only the flag with the mask", () => {
    const names = dataPointsAt(32, "DMA-1_022");
    expect(names[0]).toBe("statusFlagVelmoraDetectorCableBreak");
    expect(names.map((n) => (getDataPoint("DMA-1_022", n).param as { bit: number }).bit)).toEqual([15, 14, 13, 12, 9, 8, 7, 4, 3, 2, 1, 0]);
    expect(names[6]).toBe("statusFlagButtonActivated");
    expect(dataPointsAt(32, "DMA-1_022", 0x0080)).toEqual(["statusFlagButtonActivated"]);
  });

  it("finds a text at any of its words, with a whole-word mask and no value", () => {
    expect(dataPointsAt(260, "IOA")).toEqual(["plcName"]);
    expect(dataPointsAt(260, "IOA", 0xffff)).toEqual(["plcName"]);
    const plcName = getDataPoint("IOA", "plcName");
    expect(dataPointMask(260, plcName)).toBe(0xffff);
    expect(dataPointValue(260, 0x4142, plcName)).toBeUndefined();
    expect(dataPointParams(plcName)).toEqual(Array.from({ length: 16 }, (_, i) => 256 + i));
    expect(dataPointParams(getDataPoint("IOA", "baudrate"))).toEqual([0]);
  });

  it("lists a command word together with the fields it overlays", () => {
    expect(dataPointsAt(0, "DMA-1_004")).toEqual(["reboot", "datamodeDisabled", "baudrate", "groupAddress"]);
    expect(dataPointsAt(0, "DMA-1_004", 0x00ff)).toEqual(["groupAddress"]);
    expect(dataPointsAt(99, "DMA-1_004")).toEqual([]);
  });

  it("fails only in getDataPoint, naming the data point and the model", () => {
    expect(() => getDataPoint("GTW", "variant")).toThrow(new Error('Data point "variant" does not exist for "GTW"'));
    expect(findDataPoint("GTW", "variant")).toBeUndefined();
    expect(findDataPoint("GTW", "constructor")).toBeUndefined();
    expect(dataPointNames("GTW")).toEqual(["reboot", "baudrate", "stationAddress"]);
    expect([isDataPointName("digitalIo64"), isDataPointName("digitalIo65"), isDataPointName("toString")]).toEqual([true, false, false]);
  });

  it.each([
    ["statusFlagDamper2Open", "statusFlagDamper#Open", [2]],
    ["analog0ConfigMean", "analog#ConfigMean", [0]],
    ["digitalIo12Counter", "digitalIo#Counter", [12]],
    ["systemString10", "systemString#", [10]],
    ["reboot", "reboot", []],
  ])("displayNameKey(%s) is %s with %j", (name, key, numbers) => {
    expect(displayNameKey(name)).toEqual({ key, numbers });
  });

  it("fills a display name's numbers through the translation library", () => {
    const { key, numbers } = displayNameKey("digitalInput9Counter");
    expect(t(`data_point.display_name.${key}`, { numbers })).toBe("Digital input 9 - counter ");
  });
});
