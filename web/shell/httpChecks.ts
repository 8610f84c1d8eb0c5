import { z } from "zod";

// The checks of what the shell's HTTP plugin hands back (http.ts): the response head and the
// body events. Loaded with their own code when the first request goes out.

export const HttpHead = z.object({
  status: z.number().int().min(200).max(599),
  statusText: z.string().default(""),
  url: z.string().default(""),
  headers: z.array(z.tuple([z.string(), z.string()])),
});

export const BodyEvent = z.union([
  z.object({ rid: z.number(), chunk: z.string() }),
  z.object({ rid: z.number(), done: z.literal(true) }),
  z.object({ rid: z.number(), error: z.string() }),
]);
