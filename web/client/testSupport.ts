import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { WebSocketServer } from "ws";

// A small stand-in for the local server in the client's tests: it records every request and
// answers through a handler that each test sets; it also accepts the agent's WebSocket.

export interface SeenRequest {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  body: string;
}

export type MockHandler = (request: SeenRequest, response: ServerResponse) => void;

export interface MockServer {
  /** Host and port, as the shell hands them to a window. */
  address: string;
  seen: SeenRequest[];
  handler: MockHandler;
  sockets: WebSocketServer;
  close(): Promise<void>;
}

export const json = (response: ServerResponse, status: number, value: unknown) =>
  response.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(value));

export async function startMockServer(): Promise<MockServer> {
  const mock = {
    seen: [] as SeenRequest[],
    handler: ((_, response) => response.writeHead(404).end()) as MockHandler,
  };
  const server = createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk: string) => (body += chunk));
    req.on("end", () => {
      const seen = { method: req.method ?? "", url: req.url ?? "", headers: req.headers, body };
      mock.seen.push(seen);
      mock.handler(seen, res);
    });
  });
  const sockets = new WebSocketServer({ server });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return Object.assign(mock, {
    address: `127.0.0.1:${port}`,
    sockets,
    close: async () => {
      for (const client of sockets.clients) client.terminate();
      sockets.close();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  });
}
