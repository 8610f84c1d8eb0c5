import { JSON_SCHEMA, load } from "js-yaml";

/**
 * The API document as a window shows it: its server entry is the window's own server, whatever
 * address the served document names. A text that is no mapping goes to the viewer unchanged.
 */
export function withServer(document: string, serverUrl: string): string | Record<string, unknown> {
  let parsed: unknown;
  try {
    parsed = load(document, { schema: JSON_SCHEMA });
  } catch {
    return document;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return document;
  return { ...parsed, servers: [{ url: serverUrl.replace(/\/$/, "") }] };
}
