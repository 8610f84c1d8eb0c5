import { describe, expect, it } from "vitest";
import { configToCfgText } from "../cfg/codec";
import { cfgWrites } from "../cfg/testSupport";
import { decodeConfigImage } from "./decode";
import { encodeConfigImage } from "./encode";
import { projectFromConfig } from "./project";
import { t } from "./testSupport";
import { generateProject, readBack, withoutIds } from "./testProjects";

describe("encode, write, read and decode", () => {
  it("gives back the project of generated images, as a central unit holds them after the upload", { timeout: 60_000 }, () => {
    for (let seed = 1; seed <= 80; seed++) {
      const project = generateProject(seed);
      const image = encodeConfigImage(project);

      // The central unit's EEPROM after the raw upload: every word answers, word 68 as it was.
      const eeprom = new Array<number>(16384).fill(0);
      for (const [param, value] of cfgWrites(configToCfgText(image, "velmoraConfig"))) eeprom[param] = value;
      // Every image word is in place; the watchdog word keeps bit 15 of the closing write.
      const written = image.map((w, p) => (w === undefined ? undefined : eeprom[p]));
      expect(written, `seed ${seed}`).toEqual(image.map((w, p) => (p === 66 ? w! | 0x8000 : w)));

      const notes: string[] = [];
      const back = projectFromConfig(decodeConfigImage(eeprom), t, (n) => notes.push(n));
      const missing = project.modules
        .flatMap((m) => (m.type === "Damper" ? m.associatedFirecells : []))
        .filter((id) => !project.fireCells.some((c) => c.id === id));
      expect(
        notes.filter((n) => !n.includes("non-existant fire cell")),
        `seed ${seed}`,
      ).toEqual([]);
      expect(notes.length > 0, `seed ${seed}`).toBe(missing.length > 0);
      expect(withoutIds(back), `seed ${seed}`).toEqual(readBack(project));

      // Decoding the image itself needs only word 68 besides.
      image[68] = 0;
      expect(decodeConfigImage(image).comlistStructures, `seed ${seed}`).toEqual(decodeConfigImage(eeprom).comlistStructures);
    }
  });
});
