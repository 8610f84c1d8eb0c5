import { act, fireEvent, render, screen, within } from "@testing-library/react";
import i18next from "i18next";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { VaduBusConnection, VaduServerConnection, type AgentState } from "../client";
import { parseAgentState } from "../client/answerChecks";
import { useVaduConnectionContext, VaduConnectionProvider, VaduServerConnectionProvider } from "../connection";
import { initI18n } from "../i18n";
import { AgentView } from "./AgentView";
import { ManagerPage } from "./ManagerPage";

beforeAll(async () => {
  await initI18n();
  await i18next.changeLanguage("en");
});

const time = "2026-03-01T15:03:07.250+01:00";
const silent = { error: { type: "/errors/silent", title: "Silent error", detail: "Module did not respond" }, time };
const cells = (deviceType: unknown) => ({
  deviceType,
  fwVer: { value: "1.2.0", time },
  variant: "notApplicable",
  option: "none",
  serialNr: { error: { type: "/errors/invalid-reply", title: "Invalid reply", detail: "" }, time },
});
const state = parseAgentState({
  active: true,
  modules: { "61:1": cells({ value: "IOB", time }), "0:10": cells(silent), "0:2": cells({ value: "IOA", time }) },
});
if (!state.success) throw new Error(state.error);

/** A server client that answers every request (the pages' disconnects) with 204. */
function quietServer() {
  const server = new VaduServerConnection("127.0.0.1:9", "t");
  vi.spyOn(server, "fetch").mockImplementation(async () => new Response(null, { status: 204 }));
  return server;
}

/** A page with a bus connection whose agent sends one state. */
function renderPage(page: JSX.Element, sent: AgentState = (state as { state: AgentState }).state) {
  vi.spyOn(VaduBusConnection.prototype, "subscribeAgent").mockImplementation((listener) => {
    listener(sent);
    return () => {};
  });
  function Connect() {
    const { setConnection, busConnection } = useVaduConnectionContext();
    return busConnection ? null : <button onClick={() => setConnection({ type: "net", socketAddr: "127.0.0.5" })}>connect</button>;
  }
  render(
    <VaduServerConnectionProvider connection={quietServer()}>
      <VaduConnectionProvider>
        <Connect />
        {page}
      </VaduConnectionProvider>
    </VaduServerConnectionProvider>,
  );
  act(() => fireEvent.click(screen.getByText("connect")));
}

describe("Manager", () => {
  it("lists the agent's modules by address, without the silent ones", () => {
    renderPage(<ManagerPage />);
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Address", "Product"]);
    expect(screen.getAllByRole("cell").map((c) => c.textContent)).toEqual(["00:02", "IO-4", "61:01", "IO-14/7"]);
  });
});

describe("Agent View", () => {
  it("shows each cell, leaves silent modules out until asked, and the times of day in UTC", () => {
    renderPage(<AgentView />);
    const rows = () => screen.getAllByRole("row").slice(1);
    const texts = () =>
      rows().map((r) =>
        within(r)
          .getAllByRole("cell")
          .map((c) => c.textContent),
      );
    expect(texts()).toEqual([
      ["00:02", "IOA", "1.2.0", "-", "...", "Invalid reply"],
      ["61:01", "IOB", "1.2.0", "-", "...", "Invalid reply"],
    ]);
    fireEvent.click(screen.getByLabelText("Show silent"));
    expect(texts()).toEqual([
      ["00:02", "IOA", "1.2.0", "-", "...", "Invalid reply"],
      ["00:10", "Silent error", "1.2.0", "-", "...", "Invalid reply"],
      ["61:01", "IOB", "1.2.0", "-", "...", "Invalid reply"],
    ]);

    fireEvent.click(screen.getByLabelText("Show times"));
    expect(within(rows()[0]!).getAllByRole("cell")[1]!.textContent).toBe("IOA14:03:07");
    expect(within(rows()[0]!).getAllByRole("cell")[3]!.textContent).toBe("-");
    expect((screen.getByLabelText("Agent active") as HTMLInputElement).checked).toBe(true);
  });

  it("says Not connected until the first state", () => {
    render(
      <VaduServerConnectionProvider connection={quietServer()}>
        <VaduConnectionProvider>
          <AgentView />
        </VaduConnectionProvider>
      </VaduServerConnectionProvider>,
    );
    expect(screen.getByText("Not connected")).toBeTruthy();
  });

  it("shows that it is waiting while connected and no state has come yet", () => {
    vi.spyOn(VaduBusConnection.prototype, "subscribeAgent").mockImplementation(() => () => {});
    function Connect() {
      const { setConnection } = useVaduConnectionContext();
      return <button onClick={() => setConnection({ type: "net", socketAddr: "127.0.0.5" })}>connect</button>;
    }
    render(
      <VaduServerConnectionProvider connection={quietServer()}>
        <VaduConnectionProvider>
          <Connect />
          <AgentView />
        </VaduConnectionProvider>
      </VaduServerConnectionProvider>,
    );
    act(() => fireEvent.click(screen.getByText("connect")));
    expect(screen.getByRole("status").textContent).toBe("Waiting for the agent's first state");
    expect(screen.getByRole("progressbar")).toBeTruthy();
    expect(screen.queryByText("Not connected")).toBeNull();
  });
});

describe.each([
  ["Agent View", () => <AgentView />],
  ["Manager", () => <ManagerPage />],
])("%s, when the server closes the agent's socket", (_, page) => {
  it("says the inventory stopped and subscribes again on retry", () => {
    const ends: (() => void)[] = [];
    const subscribe = vi.spyOn(VaduBusConnection.prototype, "subscribeAgent").mockImplementation((listener, onEnd) => {
      listener((state as { state: AgentState }).state);
      ends.push(() => onEnd?.({ reason: "closed", code: 1006 }));
      return () => {};
    });
    function Connect() {
      const { setConnection, busConnection } = useVaduConnectionContext();
      return busConnection ? null : <button onClick={() => setConnection({ type: "net", socketAddr: "127.0.0.5" })}>connect</button>;
    }
    render(
      <VaduServerConnectionProvider connection={quietServer()}>
        <VaduConnectionProvider>
          <Connect />
          {page()}
        </VaduConnectionProvider>
      </VaduServerConnectionProvider>,
    );
    act(() => fireEvent.click(screen.getByText("connect")));
    expect(screen.queryByTestId("inventory-stopped")).toBeNull();
    act(() => ends[0]!());
    const notice = screen.getByTestId("inventory-stopped");
    expect(notice.textContent).toMatch(/^The bus inventory stopped: the server closed the connection/);
    // The last state stays on the page.
    expect(screen.getAllByText("00:02").length).toBe(1);
    act(() => fireEvent.click(within(notice).getByRole("button", { name: "Retry" })));
    expect(subscribe).toHaveBeenCalledTimes(2);
    expect(screen.queryByTestId("inventory-stopped")).toBeNull();
  });
});
