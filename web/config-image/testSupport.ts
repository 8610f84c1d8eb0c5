import { defaultConnections, type IoConnection, type Project } from "../project";
import { translator } from "../project/testSupport";
import type { ConfigImage } from "./encode";

// For the tests: translation with the English texts, words written as hexadecimal text, and the
// worked example project (a damper module and an I/O module in one fire cell).

export const t = translator("en");

/** "CFDA 0102 ..." as words. */
export const hexWords = (text: string) =>
  text
    .split(/\s+/)
    .filter(Boolean)
    .map((w) => parseInt(w, 16));

/** A sparse image with the given words from each start parameter. */
export function imageOf(blocks: Record<number, string | readonly number[]>): ConfigImage {
  const image: ConfigImage = [];
  for (const [start, words] of Object.entries(blocks)) {
    (typeof words === "string" ? hexWords(words) : words).forEach((w, i) => (image[Number(start) + i] = w));
  }
  return image;
}

export function workedExample(): Project {
  const connections = defaultConnections("IOA");
  connections[0] = { ...connections[0]!, action: "Fire Alarm Input", name: "Det 1", associatedFirecellIds: [1] } as IoConnection;
  return {
    settings: {
      projectName: "Demo",
      watchdogTimeout: 30,
      pin: "1234",
      language: "English",
      do4: { fire: false, functionTest: false, nightMode: false, sumAlarm: false },
    },
    fireCells: [
      {
        id: 1,
        name: "Fire Cell 1",
        functionTestSettings: { option: "weekly_schedule", selectedDays: ["monday", "wednesday"], selectedTime: "12:00" },
      },
    ],
    modules: [
      {
        id: "d",
        type: "Damper",
        address: { group: 0, station: 1 },
        deviceType: "DMA-1_004",
        dampers: [{ id: "d1", name: "D-A", enabled: true }],
        alarm: { id: "a", name: "", enabled: false },
        associatedFirecells: [1],
      },
      { id: "io", type: "IO", address: { group: 0, station: 2 }, deviceType: "IOA", connections },
    ],
  };
}

/** The words of the worked example from parameter 256 on, the PIN and checksum words (261 to 263) aside. */
export const workedExampleWords = {
  256: "CFDA 0102 00DC 0240 0000",
  264: "4465 6D6F 0000 0000 0000 0000 0000 0000 ADED 02C2 02C8" + " 0000".repeat(13),
  288: "FE01 000C 0000 0005 0000 0000 0000 0000 4669 7265 2043 656C 6C20 3100 0000 0000",
  304: "DA01 0001 0001 0000 0000 0000 0000 0000 416C 6172 6D00 0000 0000 0000 0000 0000 442D 4100 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000",
  336: "F101 0000 0002 0009 0001 0000 0000 0000 4465 7420 3100 0000 0000 0000 0000 0000",
  352: "0000 0001 0002 0000 02CE 02D8 0000 444D 412D 315F 3030 3400 494F 4100",
};
