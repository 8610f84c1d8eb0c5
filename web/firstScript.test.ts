import path from "node:path";
import { describe, expect, it } from "vitest";
import { loadedWith } from "./test/staticImports";

// What the page's first script (main.tsx and all it imports as it starts) holds: a window's first
// frame is taken over once that script has run, so what the frame's view does not need to draw
// (the checks of the server's answers and of the shell's HTTP answers, the project file reader)
// loads with code of its own later. Type imports and the imports that load code later do not
// count.

const web = __dirname;

describe("the page's first script", () => {
  const { files, packages } = loadedWith(path.join(web, "main.tsx"));
  const relative = [...files].map((file) => path.relative(web, file));

  it("reaches the window's frame and its view loader", () => {
    expect(relative).toEqual(expect.arrayContaining(["frame/App.tsx", "frame/views.tsx", "client/bus.ts", "shell/http.ts"]));
  });

  it("holds no checks of answers: they load when the first request goes out", () => {
    expect(packages.has("zod")).toBe(false);
    expect(relative).not.toContain("client/answerChecks.ts");
    expect(relative).not.toContain("shell/httpChecks.ts");
  });

  it("chooses the window's language with its own few lines, no detection package", () => {
    expect(relative).toContain("i18n/detectLanguage.ts");
    expect([...packages]).toEqual(expect.not.arrayContaining([expect.stringMatching(/detector/)]));
  });

  it("holds no project file reader, nor does the editor's code: it loads when a file is opened", () => {
    expect(relative).not.toContain("project/scp/read.ts");
    const editor = [...loadedWith(path.join(web, "editor", "ProjectEditor.tsx")).files].map((file) => path.relative(web, file));
    expect(editor).toEqual(expect.arrayContaining(["project/scp/write.ts", "editor/scpReader.ts"]));
    expect(editor).not.toContain("project/scp/read.ts");
  });
});
