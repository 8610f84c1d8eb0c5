import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { fetch } from "./http";

const b64 = (text: string) => btoa(text);
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("fetch through the shell", () => {
  let fake: ReturnType<typeof installFakeBridge> | undefined;
  afterEach(() => fake?.uninstall());

  it("sends the request and streams the body chunk by chunk", async () => {
    fake = installFakeBridge({
      "plugin:http|fetch": (p) => {
        // A chunk that arrives before the head's answer waits in the stream.
        setTimeout(() => fake!.bridge.emit("http:body", { rid: p.rid, chunk: b64("event: progress\n") }), 0);
        return { status: 200, statusText: "OK", url: p.url, headers: [["content-type", "text/event-stream"]] };
      },
    });
    const response = await fetch("http://127.0.0.1:9/units/cfg", {
      method: "post",
      headers: { Authorization: "Bearer t", Accept: "text/event-stream" },
      body: '{"data":"P0001 0001"}',
    });
    const sent = fake.calls[0]!;
    expect(sent.command).toBe("plugin:http|fetch");
    expect(sent.payload).toMatchObject({
      method: "POST",
      url: "http://127.0.0.1:9/units/cfg",
      body: '{"data":"P0001 0001"}',
    });
    const headers = (sent.payload.headers as [string, string][]).map(([k, v]) => [k.toLowerCase(), v]);
    expect(headers).toEqual(
      expect.arrayContaining([
        ["authorization", "Bearer t"],
        ["accept", "text/event-stream"],
      ]),
    );
    expect(response.status).toBe(200);
    expect(response.url).toBe("http://127.0.0.1:9/units/cfg");
    expect(response.headers.get("content-type")).toBe("text/event-stream");

    const reader = response.body!.getReader();
    const decoder = new TextDecoder();
    expect(decoder.decode((await reader.read()).value)).toBe("event: progress\n");
    fake.bridge.emit("http:body", { rid: 999, chunk: b64("other request") });
    fake.bridge.emit("http:body", { rid: sent.payload.rid, chunk: b64("data: {}\n\n") });
    expect(decoder.decode((await reader.read()).value)).toBe("data: {}\n\n");
    fake.bridge.emit("http:body", { rid: sent.payload.rid, done: true });
    expect((await reader.read()).done).toBe(true);
    expect(fake.listenerCount("http:body")).toBe(0);
  });

  it("reads a whole body as JSON and gives each request its own id", async () => {
    fake = installFakeBridge({
      "plugin:http|fetch": (p) => {
        setTimeout(() => {
          fake!.bridge.emit("http:body", { rid: p.rid, chunk: b64('{"data":') });
          fake!.bridge.emit("http:body", { rid: p.rid, chunk: b64("42}") });
          fake!.bridge.emit("http:body", { rid: p.rid, done: true });
        }, 0);
        return { status: 404, statusText: "", url: "", headers: [] };
      },
    });
    const [a, b] = await Promise.all([fetch("http://127.0.0.1:9/a"), fetch("http://127.0.0.1:9/b")]);
    expect(a.status).toBe(404);
    await expect(a.json()).resolves.toEqual({ data: 42 });
    await expect(b.json()).resolves.toEqual({ data: 42 });
    expect(fake.calls[0]!.payload.rid).not.toBe(fake.calls[1]!.payload.rid);
  });

  it("aborts before the head arrives and tells the shell to cancel", async () => {
    fake = installFakeBridge({
      "plugin:http|fetch": () => new Promise(() => {}),
      "plugin:http|fetch_cancel": () => null,
    });
    const controller = new AbortController();
    const pending = fetch("http://127.0.0.1:9/slow", { signal: controller.signal });
    await tick();
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(fake.calls.map((c) => c.command)).toEqual(["plugin:http|fetch", "plugin:http|fetch_cancel"]);
    expect(fake.calls[1]!.payload.rid).toBe(fake.calls[0]!.payload.rid);
    expect(fake.listenerCount("http:body")).toBe(0);
  });

  it("aborts a body that is streaming", async () => {
    fake = installFakeBridge({
      "plugin:http|fetch": () => ({ status: 200, statusText: "OK", url: "", headers: [] }),
      "plugin:http|fetch_cancel": () => null,
    });
    const controller = new AbortController();
    const response = await fetch("http://127.0.0.1:9/events", { signal: controller.signal });
    const reader = response.body!.getReader();
    const read = reader.read();
    controller.abort();
    await expect(read).rejects.toMatchObject({ name: "AbortError" });
    expect(fake.calls.at(-1)!.command).toBe("plugin:http|fetch_cancel");
  });

  it("fails like the engine's fetch on a refused request or a broken body", async () => {
    fake = installFakeBridge({
      "plugin:http|fetch": (p) => {
        if (String(p.url).endsWith("/refused")) throw "Connection refused (os error 111)";
        setTimeout(() => fake!.bridge.emit("http:body", { rid: p.rid, error: "connection reset" }), 0);
        return { status: 200, statusText: "OK", url: "", headers: [] };
      },
    });
    await expect(fetch("http://127.0.0.1:9/refused")).rejects.toThrow(TypeError);
    const response = await fetch("http://127.0.0.1:9/reset");
    await expect(response.text()).rejects.toThrow("connection reset");
  });

  it("uses the browser's fetch without a shell", async () => {
    const browserFetch = vi.fn(async () => new Response("plain"));
    vi.stubGlobal("fetch", browserFetch);
    const response = await fetch("http://127.0.0.1:9/x", { method: "DELETE" });
    await expect(response.text()).resolves.toBe("plain");
    expect(browserFetch).toHaveBeenCalledWith("http://127.0.0.1:9/x", { method: "DELETE" });
    vi.unstubAllGlobals();
  });
});
