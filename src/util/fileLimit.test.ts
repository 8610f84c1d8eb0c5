import { describe, expect, it, vi } from "vitest";
import { readFileText, textFileLimit } from "./fileLimit";

describe("reading a chosen file", () => {
  it("reads a file of 4 MiB and refuses one byte more without reading it", async () => {
    expect(textFileLimit).toBe(4 * 1024 * 1024);
    const atLimit = new File(["P".repeat(textFileLimit)], "full.cfg");
    expect((await readFileText(atLimit)).length).toBe(textFileLimit);

    const over = new File(["P".repeat(textFileLimit + 1)], "large.scp");
    const read = vi.spyOn(over, "text");
    await expect(readFileText(over)).rejects.toThrow(new Error("File is too large: large.scp is 4194305 bytes; the limit is 4 MiB"));
    expect(read).not.toHaveBeenCalled();
  });
});
