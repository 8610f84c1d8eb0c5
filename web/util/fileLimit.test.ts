import { describe, expect, it, vi } from "vitest";
import { readFileText, textFileLimit } from "./fileLimit";

/** A chosen file of the given size whose reading is watched. */
const chosen = (name: string, size: number) => ({ name, size, text: vi.fn(async () => "P0010 0001\n") });

describe("reading a chosen file", () => {
  it("reads a file of 4 MiB and refuses one byte more without reading it", async () => {
    expect(textFileLimit).toBe(4 * 1024 * 1024);
    const atLimit = chosen("full.cfg", textFileLimit);
    await expect(readFileText(atLimit as unknown as File)).resolves.toBe("P0010 0001\n");
    expect(atLimit.text).toHaveBeenCalledOnce();

    const over = chosen("large.scp", textFileLimit + 1);
    await expect(readFileText(over as unknown as File)).rejects.toThrow(
      new Error("File is too large: large.scp is 4194305 bytes; the limit is 4 MiB"),
    );
    expect(over.text).not.toHaveBeenCalled();
  });
});
