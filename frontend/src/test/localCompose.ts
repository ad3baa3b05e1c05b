// The real composition client against the local test server: store tests run a whole composition
// through it, with short limits so that a failure case ends quickly.
import { afterAll, beforeAll } from "vitest";
import { startComposeServer } from "../../test-servers/composeServer.mjs";

export type ComposeServer = Awaited<ReturnType<typeof startComposeServer>>;
type Client = typeof import("@/lib/compose/composeTextStream");
interface Limits {
  requestTimeoutMs: number;
  chunkStallMs: number;
}

// For a `vi.mock` factory of the client module: the caller's own options (its signal) pass
// through, the address and limits are the test's.
export function towardsLocalServer(actual: Client, servers: { url: string }, limits: Limits): Client {
  return {
    ...actual,
    composeTextStream: (...args: Parameters<Client["composeTextStream"]>) =>
      actual.composeTextStream(args[0], args[1], args[2], args[3], { ...args[4], apiUrl: servers.url, ...limits }),
  };
}

// Starts the server for the file's tests and tells its address to the mocked client.
export function useLocalComposeServer(servers: { url: string }, started: (server: ComposeServer) => void): void {
  let server: ComposeServer | undefined;
  beforeAll(async () => {
    server = await startComposeServer();
    servers.url = server.url;
    started(server);
  });
  afterAll(() => server?.close());
}
