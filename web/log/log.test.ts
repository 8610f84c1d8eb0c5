import { describe, expect, it } from "vitest";
import {
  decodeLogDateTime,
  formatLogDateTime,
  hideAll,
  interpretLog,
  isKindHidden,
  logKinds,
  logValueText,
  readModuleLog,
  rowSeparator,
  showAll,
  showsDate,
  toggleKind,
  type LogEntry,
  type LogRow,
  type RawLog,
} from "./log";

const t = (key: string, values?: Record<string, unknown>) =>
  values && "numbers" in values ? key : values ? `${key} ${JSON.stringify(values)}` : key;

describe("decodeLogDateTime", () => {
  it.each([
    [0x2c61, 0x6c8f, "2022-03-01 13:36:30"],
    [0x2c01, 0x6c8f, "?"], // month 0
    [0x2da1, 0x6c8f, "?"], // month 13
    [0x2c61, 0x6c9e, "?"], // seconds field 30
    [0x2c5f, 0, "?"], // 31 February
    [undefined, 0, "?"],
  ])("date %s time %s", (date, time, text) => {
    expect(formatLogDateTime(decodeLogDateTime(date, time))).toBe(text);
  });
});

/** A module's EEPROM as the read function sees it; reads of listed parameters fail. */
function fakeEeprom(words: Record<number, number>, failing = new Set<number>()) {
  const reads: [number, number][] = [];
  const read = async (start: number, count: number) => {
    reads.push([start, count]);
    return Array.from({ length: count }, (_, i) => (failing.has(start + i) ? undefined : (words[start + i] ?? 0)));
  };
  return { words, reads, read };
}

const header = (h: { start: number; size: number; next: number; oldest: number; latest: number; command?: number }) => ({
  4096: 1,
  4097: h.start,
  4098: h.size,
  4099: 7,
  4100: h.next,
  4101: h.oldest,
  4102: h.latest,
  4106: h.command ?? 0,
});

const entry = (at: number, seq: number) => ({ [at]: 0x0001, [at + 3]: seq, [at + 5]: 32, [at + 6]: 2, [at + 7]: 0 });

async function run(eeprom: ReturnType<typeof fakeEeprom>, stopAfterWaits = 0) {
  const published: RawLog[] = [];
  let waits = 0;
  await readModuleLog(
    eeprom.read,
    (log) => published.push(log),
    () => waits > stopAfterWaits,
    async () => {
      waits++;
    },
  );
  return { published, last: published.at(-1)!, waits };
}

const seqs = (log: RawLog) => log.entries.map((e: LogEntry) => e.seqnr);

describe("readModuleLog", () => {
  it("reads the entries newest first and ends when logging is not active", async () => {
    const eeprom = fakeEeprom({
      ...header({ start: 200, size: 80, next: 224, oldest: 200, latest: 216 }),
      ...entry(200, 1),
      ...entry(208, 2),
      ...entry(216, 3),
    });
    const { published, last } = await run(eeprom);
    expect(published[0]!.entries).toEqual([]);
    expect(seqs(last)).toEqual([3, 2, 1]);
    expect(eeprom.reads).toEqual([
      [4096, 12],
      [216, 8],
      [208, 8],
      [200, 8],
    ]);
  });

  it("walks a full ring from the newest back to the oldest across the buffer's end", async () => {
    const words = {
      ...header({ start: 200, size: 24, next: 208, oldest: 208, latest: 200 }),
      ...entry(200, 9),
      ...entry(208, 7),
      ...entry(216, 8),
    };
    const { last } = await run(fakeEeprom(words));
    expect(last.entries.map((e) => e.address)).toEqual([200, 216, 208]);
    expect(seqs(last)).toEqual([9, 8, 7]);
  });

  it("ends with an empty log when the latest address equals the next one, or a header word is 0", async () => {
    for (const h of [
      header({ start: 200, size: 80, next: 216, oldest: 200, latest: 216 }),
      header({ start: 0, size: 80, next: 216, oldest: 200, latest: 208 }),
    ]) {
      const { last } = await run(fakeEeprom(h));
      expect(last.entries).toEqual([]);
    }
  });

  it("ends with an empty log when the header cannot be read", async () => {
    const eeprom = fakeEeprom(
      header({ start: 200, size: 80, next: 216, oldest: 200, latest: 208, command: 1 }),
      new Set(Array.from({ length: 12 }, (_, i) => 4096 + i)),
    );
    const { published } = await run(eeprom);
    expect(published).toEqual([{ header: expect.objectContaining({ command: undefined, latestAddress: undefined }), entries: [] }]);
    expect(eeprom.reads).toEqual([[4096, 12]]);
  });

  it("fails on a misaligned buffer", async () => {
    const eeprom = fakeEeprom(header({ start: 200, size: 100, next: 216, oldest: 200, latest: 208 }));
    await expect(run(eeprom)).rejects.toThrow("Misaligned address");
  });

  it("follows a live log: a moved latest address queues the new entries at the top", async () => {
    const eeprom = fakeEeprom({
      ...header({ start: 200, size: 80, next: 216, oldest: 200, latest: 208, command: 1 }),
      ...entry(200, 1),
      ...entry(208, 2),
    });
    const published: RawLog[] = [];
    let waits = 0;
    await readModuleLog(
      eeprom.read,
      (log) => published.push(log),
      () => waits > 1,
      async () => {
        waits++;
        // The module writes two entries while the page waits.
        Object.assign(eeprom.words, entry(216, 3), entry(224, 4), { 4102: 224 });
      },
    );
    expect(seqs(published.at(-1)!)).toEqual([4, 3, 2, 1]);
  });

  it("takes a failed poll of the latest address as nothing new, and still fails on a runaway pointer", async () => {
    const base = {
      ...header({ start: 200, size: 80, next: 216, oldest: 200, latest: 208, command: 1 }),
      ...entry(200, 1),
      ...entry(208, 2),
    };
    const failing = fakeEeprom(base);
    const published: RawLog[] = [];
    let waits = 0;
    const read = async (start: number, count: number) => (start === 4102 && waits > 0 ? [undefined] : failing.read(start, count));
    await readModuleLog(
      read,
      (log) => published.push(log),
      () => waits > 3,
      async () => void waits++,
    );
    expect(waits).toBe(4);
    expect(seqs(published.at(-1)!)).toEqual([2, 1]);

    // A pointer that never lies on the ring (off the 8-word grid) runs the queue up.
    const runaway = fakeEeprom(base);
    const runawayRead = async (start: number, count: number) => (start === 4102 ? [203] : runaway.read(start, count));
    await expect(
      readModuleLog(
        runawayRead,
        () => {},
        () => false,
        async () => {},
      ),
    ).rejects.toThrow("The address queue blew up.");
  });

  it("publishes nothing more once cancelled", async () => {
    const eeprom = fakeEeprom({
      ...header({ start: 200, size: 80, next: 224, oldest: 200, latest: 216 }),
      ...entry(200, 1),
      ...entry(208, 2),
      ...entry(216, 3),
    });
    const published: RawLog[] = [];
    await readModuleLog(
      eeprom.read,
      (log) => published.push(log),
      () => published.length >= 2,
    );
    expect(published).toHaveLength(2);
  });

  it("leaves the fields of an entry whose read failed absent", async () => {
    const eeprom = fakeEeprom(
      { ...header({ start: 200, size: 80, next: 216, oldest: 200, latest: 208 }), ...entry(200, 1), ...entry(208, 2) },
      new Set([208, 209]),
    );
    const { last } = await run(eeprom);
    expect(last.entries[0]).toMatchObject({ address: 208, read: true, resource: undefined, dateTime: undefined, seqnr: 2 });
  });
});

const logOf = (...entries: Partial<LogEntry>[]): RawLog => ({
  header: {},
  entries: entries.map((e, i) => ({ address: 200 + 8 * i, read: true, ...e })),
});

describe("interpretLog", () => {
  it("turns platform entries into events or unknown events", () => {
    const rows = interpretLog(
      logOf(
        { resource: 3, paramNr: 0x8002, newValue: 0x8002, oldValue: 0x8002 },
        { resource: 3, paramNr: 0x8004, newValue: 0x8004, oldValue: 0x8004 },
      ),
      "DMA-1_004",
      t,
    );
    expect(rows.map((r) => [r.type, r.description])).toEqual([
      ["event", "log_viewer.event.watchdog"],
      ["unknownEvent", "log_viewer.event.unknown: $8004 $8004 $8004"],
    ]);
  });

  it("gives one row per changed data point, or an unknown parameter, or an unknown resource", () => {
    const rows = interpretLog(
      logOf(
        { resource: 1, paramNr: 32, newValue: 0x0002, oldValue: 0x0000 },
        { resource: 1, paramNr: 32, newValue: 0x0102, oldValue: 0x0102 },
        { resource: 5, paramNr: 1 },
        {},
      ),
      "DMA-1_004",
      t,
    );
    expect(rows.map((r) => [r.type, r.description])).toEqual([
      ["datapoint", "data_point.display_name.statusFlagFire"],
      ["unknownParameter", "log_viewer.unknown_parameter 32"],
      ["unknownResource", "log_viewer.unknown_resource 5"],
      ["unknownResource", "log_viewer.unknown_resource ?"],
    ]);
    expect([logValueText(rows[0]!, "oldValue", "DMA-1_004", t), logValueText(rows[0]!, "newValue", "DMA-1_004", t)]).toEqual([
      "data_point.false",
      "data_point.true",
    ]);
    expect(logValueText(rows[1]!, "newValue", "DMA-1_004", t)).toBe("0102");
    expect(logValueText(rows[2]!, "newValue", "DMA-1_004", t)).toBe("");
  });
});

describe("kinds, filters and the table's lines", () => {
  const rows = interpretLog(
    logOf(
      { resource: 3, paramNr: 0x8000, newValue: 0x8000, oldValue: 0x8000 },
      { resource: 1, paramNr: 32, newValue: 2, oldValue: 0 },
      { resource: 1, paramNr: 32, newValue: 0, oldValue: 2 },
      { resource: 7 },
    ),
    "DMA-1_004",
    t,
  );

  it("lists each kind with its count, most first, then by text", () => {
    expect(logKinds(rows, t, "en").map((k) => [k.kind, k.count])).toEqual([
      ["statusFlagFire", 2],
      ["startup", 1],
      ["unknownResource", 1],
    ]);
  });

  it("Hide All then one ticked kind shows only that kind; Show All shows every kind", () => {
    const state = toggleKind(hideAll, "startup");
    expect(["startup", "statusFlagFire", "unknownResource"].map((k) => isKindHidden(state, k))).toEqual([false, true, true]);
    expect(isKindHidden(toggleKind(showAll, "startup"), "startup")).toBe(true);
    expect(isKindHidden(toggleKind(toggleKind(showAll, "startup"), "startup"), "startup")).toBe(false);
  });

  it("draws thin, medium and thick lines and shows a date when the day changes", () => {
    const at = (h: number, m: number, s: number, day = 1) =>
      ({ dateTime: { year: 2022, month: 3, day, hour: h, minute: m, second: s } }) as LogRow;
    expect(rowSeparator(undefined, at(10, 0, 0))).toBe("thin");
    expect(rowSeparator(at(10, 0, 20), at(10, 0, 10))).toBe("thin");
    expect(rowSeparator(at(10, 0, 20), at(10, 0, 0))).toBe("medium");
    expect(rowSeparator(at(12, 0, 0), at(10, 0, 0))).toBe("thick");
    expect(rowSeparator(at(12, 0, 0), {} as LogRow)).toBe("thin");
    expect([
      showsDate(undefined, at(1, 0, 0)),
      showsDate(at(2, 0, 0), at(1, 0, 0)),
      showsDate(at(1, 0, 0, 2), at(1, 0, 0)),
      showsDate({} as LogRow, at(1, 0, 0)),
    ]).toEqual([true, false, true, true]);
  });
});
