import { describe, expect, it } from "vitest";
import { formatAddress, socketAddrHost } from "./address";

describe("addresses", () => {
  it.each([
    ["192.168.1.20:1024", "192.168.1.20"],
    ["192.168.1.20", "192.168.1.20"],
    ["central.local:1024", "central.local"],
    ["[fe80::1]:1024", "fe80::1"],
    ["[::1]", "::1"],
    ["fe80::1", "fe80::1"],
  ])("the host of %s is %s", (socketAddr, host) => {
    expect(socketAddrHost(socketAddr)).toBe(host);
  });

  it("writes both parts with two digits, hyphens for a missing one", () => {
    expect(formatAddress({ group: 0, station: 5 })).toBe("00:05");
    expect(formatAddress({ group: 61 })).toBe("61:--");
  });
});
