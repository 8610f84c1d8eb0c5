import { createServer, connect, type Server, type Socket } from "node:net";

// A TCP proxy on 127.0.0.1 in front of the local server, for the browser tests that need the
// server's end of a connection to go away: it forwards every connection as it is, and cuts
// the WebSocket ones (those whose request asks for an upgrade) when told to.

export interface CutProxy {
  /** "127.0.0.1:<port>", to be given to the page as the server's address. */
  address: string;
  /** WebSocket connections open through the proxy. */
  openSockets(): number;
  /** Ends every WebSocket connection now, both ways, as a server that goes away would. */
  cutSockets(): number;
  close(): Promise<void>;
}

export async function startCutProxy(target: string): Promise<CutProxy> {
  const [host, port] = [target.slice(0, target.lastIndexOf(":")), Number(target.slice(target.lastIndexOf(":") + 1))];
  const sockets = new Set<[Socket, Socket]>();
  const all = new Set<Socket>();
  const server: Server = createServer((client) => {
    const upstream = connect(port, host);
    all.add(client).add(upstream);
    const pair: [Socket, Socket] = [client, upstream];
    client.once("data", (first) => {
      if (/^upgrade:\s*websocket/im.test(first.toString("latin1"))) sockets.add(pair);
      upstream.write(first);
      client.pipe(upstream);
    });
    upstream.pipe(client);
    const end = () => {
      sockets.delete(pair);
      client.destroy();
      upstream.destroy();
      all.delete(client);
      all.delete(upstream);
    };
    client.on("close", end).on("error", end);
    upstream.on("close", end).on("error", end);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("proxy without a port");
  return {
    address: `127.0.0.1:${address.port}`,
    openSockets: () => sockets.size,
    cutSockets: () => {
      const n = sockets.size;
      for (const [client, upstream] of [...sockets]) {
        client.destroy();
        upstream.destroy();
      }
      return n;
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of all) s.destroy();
        server.close(() => resolve());
      }),
  };
}
