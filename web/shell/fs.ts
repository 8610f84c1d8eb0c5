import { plugin } from "./bridge";

// plugin "fs" (paths are absolute; the capability's scope decides what may be read):
//   read_file {path} -> the bytes as standard base64 text
//   read_text_file {path} -> string (UTF-8)
//   write_text_file {path, contents: string} -> null

export const readFileBase64 = (path: string) => plugin<string>("fs", "read_file", { path });

export async function readFile(path: string): Promise<Uint8Array> {
  return fromBase64(await readFileBase64(path));
}

export const readTextFile = (path: string) => plugin<string>("fs", "read_text_file", { path });
export const writeTextFile = (path: string, contents: string) => plugin<null>("fs", "write_text_file", { path, contents });

export function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
