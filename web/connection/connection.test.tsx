import { act, fireEvent, render, screen } from "@testing-library/react";
import i18next from "i18next";
import { useState, type ReactNode } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ConnectionIndicator } from "../chrome/ConnectionIndicator";
import { closeChain } from "../shell/closeChain";
import { VaduServerConnection, type UnitConnection, type VaduConnectionProps } from "../client";
import { initI18n } from "../i18n";
import { PortalRoot } from "../kit";
import { installFakeBridge } from "../test/fakeBridge";
import { ConnectDialog } from "./ConnectDialog";
import { connectTarget, formDefaults, readStoredValues, saveConnection, storageKey, type ConnectFormValues } from "./formValues";
import { useVaduConnection, useVaduConnectionContext, VaduConnectionProvider, type ConnectionPolicy } from "./VaduConnectionContext";
import { VaduServerConnectionProvider } from "./VaduServerConnectionContext";

beforeAll(async () => {
  await initI18n();
  await i18next.changeLanguage("en");
});
beforeEach(() => localStorage.clear());

const gateway: VaduConnectionProps = { type: "net", socketAddr: "127.0.0.1:1025" };
const module05 = { group: 0, station: 5 };

describe("stored form values", () => {
  it("count field by field: a field that fails its check is absent, a record that is no object is absent", () => {
    localStorage.setItem(
      storageKey,
      JSON.stringify({
        connectionType: "serial",
        socketAddr: "10.0.0.1",
        serialPort: "/dev/ttyUSB0",
        baudrate: 38400,
        unitType: "x",
        vaduAddr: { group: 0, station: 64 },
      }),
    );
    expect(readStoredValues()).toEqual({ connectionType: "serial", socketAddr: "10.0.0.1", serialPort: "/dev/ttyUSB0" });
    for (const stored of ["[1]", "5", "{oops", "null"]) {
      localStorage.setItem(storageKey, stored);
      expect(readStoredValues(), stored).toBeUndefined();
    }
  });

  it("keep the other kind's fields, and no baud rate outside the list", () => {
    saveConnection({ type: "bus", connection: { type: "serial", serialPort: "/dev/ttyUSB0", baudrate: 9600 } });
    saveConnection({ type: "unit", connection: { type: "net", socketAddr: "10.0.0.1", vaduUnit: "central" } });
    const stored = () => JSON.parse(localStorage.getItem(storageKey)!);
    expect(stored()).toEqual({
      connectionType: "net",
      socketAddr: "10.0.0.1",
      serialPort: "/dev/ttyUSB0",
      baudrate: 9600,
      unitType: "central",
      vaduAddr: {},
    });
    // A window opened with a baud rate the server knows but the form does not.
    saveConnection({ type: "unit", connection: { type: "serial", serialPort: "/dev/pts/3", baudrate: 38400, vaduUnit: module05 } });
    expect(stored()).toEqual({
      connectionType: "serial",
      socketAddr: "10.0.0.1",
      serialPort: "/dev/pts/3",
      baudrate: 9600,
      unitType: "module",
      vaduAddr: module05,
    });
    expect(readStoredValues()).toEqual(stored());
    saveConnection({ type: "bus", connection: gateway });
    expect(stored()).toMatchObject({
      connectionType: "net",
      socketAddr: gateway.socketAddr,
      serialPort: "/dev/pts/3",
      unitType: "module",
      vaduAddr: {},
    });
  });

  const values = (v: Partial<ConnectFormValues>): ConnectFormValues => ({ ...formDefaults, ...v });
  it.each<[string, Partial<ConnectFormValues>, "bus" | "unit", unknown]>([
    [
      "an address without port at bus level",
      { socketAddr: "192.168.0.234" },
      "bus",
      { type: "bus", connection: { type: "net", socketAddr: "192.168.0.234" } },
    ],
    ["a port above 65535", { socketAddr: "192.168.0.234:65536" }, "bus", undefined],
    [
      "port 65535",
      { socketAddr: "192.168.0.234:65535" },
      "bus",
      { type: "bus", connection: { type: "net", socketAddr: "192.168.0.234:65535" } },
    ],
    ["a module without its station", { socketAddr: "10.0.0.1", vaduAddr: { group: 0 } }, "unit", undefined],
    [
      "an unset unit type with an address",
      { socketAddr: "10.0.0.1", vaduAddr: module05 },
      "unit",
      { type: "unit", connection: { type: "net", socketAddr: "10.0.0.1", vaduUnit: module05 } },
    ],
    [
      "the central unit",
      { socketAddr: "10.0.0.1", unitType: "central" },
      "unit",
      { type: "unit", connection: { type: "net", socketAddr: "10.0.0.1", vaduUnit: "central" } },
    ],
    ["a port gone from the list", { connectionType: "serial", serialPort: "/dev/ttyUSB1" }, "bus", undefined],
    [
      "a listed port",
      { connectionType: "serial", serialPort: "/dev/ttyUSB0" },
      "bus",
      { type: "bus", connection: { type: "serial", serialPort: "/dev/ttyUSB0", baudrate: 4800 } },
    ],
    ["a serial unit without its address", { connectionType: "serial", serialPort: "/dev/ttyUSB0", unitType: "central" }, "unit", undefined],
  ])("give a connect target for %s, or none", (_, v, level, target) => {
    expect(connectTarget(values(v), level, ["/dev/ttyUSB0"])).toEqual(target);
  });
});

describe("the window's connection", () => {
  let server: VaduServerConnection;
  let requests: string[];
  let fake: ReturnType<typeof installFakeBridge>;
  beforeEach(() => {
    fake = installFakeBridge({ "plugin:window|destroy": () => null });
    server = new VaduServerConnection("127.0.0.1:4545", "token");
    requests = [];
    vi.spyOn(server, "fetch").mockImplementation(async (path, init) => {
      requests.push(`${init?.method ?? "GET"} ${path}`);
      if (path === "serial/") return Response.json(["/dev/ttyUSB0"]);
      if (path.endsWith("type-enquiry")) return Response.json({ data: "DMA V3.86" });
      return new Response(null, { status: 204 });
    });
  });
  afterEach(() => fake.uninstall());

  function View({ policy, start }: { policy: ConnectionPolicy; start?: UnitConnection }) {
    const unit = useVaduConnection("unit", policy, start);
    return <p data-testid="view">{unit ? "unit" : "none"}</p>;
  }
  function Probe() {
    const c = useVaduConnectionContext();
    return (
      <p data-testid="probe">
        {JSON.stringify([c.connectionLevel ?? null, c.allowUserConnection, c.connectionRequested, c.connectionProps ?? null])}
      </p>
    );
  }
  const probe = () => JSON.parse(screen.getByTestId("probe").textContent!);
  function Window({ children }: { children: ReactNode }) {
    return (
      <VaduServerConnectionProvider connection={server}>
        <VaduConnectionProvider>
          <PortalRoot>
            <ConnectionIndicator />
            <ConnectDialog />
            <Probe />
            {children}
          </PortalRoot>
        </VaduConnectionProvider>
      </VaduServerConnectionProvider>
    );
  }
  const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));

  it("opens the dialog at once for a view that requests a connection, and connects from it", async () => {
    render(
      <Window>
        <View policy="request" />
      </Window>,
    );
    await settle();
    expect(probe()).toEqual(["unit", true, true, null]);
    expect(screen.getByRole("heading", { name: "Connect to VADU" })).toBeTruthy();
    expect(requests).toContain("GET serial/");

    fireEvent.change(screen.getByLabelText("IP-address"), { target: { value: "127.0.0.1:1025" } });
    fireEvent.change(document.getElementById("connect-vadu-address")!, { target: { value: "0" } });
    fireEvent.keyDown(document.getElementById("connect-vadu-address")!, { key: "Enter" });
    fireEvent.change(document.getElementById("connect-vadu-address-station")!, { target: { value: "5" } });
    fireEvent.keyDown(document.getElementById("connect-vadu-address-station")!, { key: "Enter" });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    expect(probe()).toEqual(["unit", true, false, { type: "unit", connection: { ...gateway, vaduUnit: module05 } }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("view").textContent).toBe("unit");
    expect(screen.getByTestId("connection-indicator").textContent).toBe("Connected");
    expect(requests).toContain("GET net/127.0.0.1%3A1025/units/00%3A05/type-enquiry");
    expect(JSON.parse(localStorage.getItem(storageKey)!)).toMatchObject({ socketAddr: "127.0.0.1:1025", vaduAddr: module05 });

    // Escape closes the dialog the indicator opened again.
    fireEvent.click(screen.getByTestId("connection-indicator"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps a blocked connection out of the user's hands, and disconnects it when the view goes away or the window closes", async () => {
    function Switch() {
      const [shown, setShown] = useState(true);
      return (
        <>
          <button onClick={() => setShown(false)}>leave</button>
          {shown && <View policy="block" start={{ ...gateway, vaduUnit: module05 }} />}
        </>
      );
    }
    render(
      <Window>
        <Switch />
      </Window>,
    );
    await settle();
    expect(probe()).toEqual(["unit", false, false, { type: "unit", connection: { ...gateway, vaduUnit: module05 } }]);
    const indicator = screen.getByTestId("connection-indicator") as HTMLButtonElement;
    expect(indicator.disabled).toBe(true);
    fireEvent.click(indicator);
    expect(screen.queryByRole("dialog")).toBeNull();

    await act(() => closeChain.handleCloseRequest());
    expect(requests.filter((r) => r.startsWith("DELETE"))).toEqual(["DELETE net/127.0.0.1%3A1025"]);
    expect(fake.calls.map((c) => c.command)).toContain("plugin:window|destroy");

    fireEvent.click(screen.getByText("leave"));
    await settle();
    expect(probe()).toEqual([null, false, false, null]);
    expect(screen.queryByTestId("connection-indicator")).toBeNull();
  });

  it("replaces the connection when the start connection changes, disconnecting the old one", async () => {
    function Changing() {
      const [port, setPort] = useState(1025);
      return (
        <>
          <button onClick={() => setPort(1026)}>change</button>
          <View policy="allow" start={{ type: "net", socketAddr: `127.0.0.1:${port}`, vaduUnit: "central" }} />
        </>
      );
    }
    render(
      <Window>
        <Changing />
      </Window>,
    );
    await settle();
    fireEvent.click(screen.getByText("change"));
    await settle();
    expect(requests.filter((r) => r.startsWith("DELETE"))).toEqual(["DELETE net/127.0.0.1%3A1025"]);
    expect(probe()).toEqual([
      "unit",
      true,
      false,
      { type: "unit", connection: { type: "net", socketAddr: "127.0.0.1:1026", vaduUnit: "central" } },
    ]);
    expect(requests).toContain("GET net/127.0.0.1%3A1026/central/type-enquiry");
  });
});
