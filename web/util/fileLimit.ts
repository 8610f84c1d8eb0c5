// Files that the pages open are read whole into memory; anything far beyond what a real cfg or
// project file holds is refused before it is read, with the text the shell gives for its own
// files (the shell's loaders take DFF files up to 16 MiB).

const mebibyte = 1024 * 1024;

/** The largest cfg or ".scp" project file that is read. */
export const textFileLimit = 4 * mebibyte;

export function fileTooLargeText(name: string, size: number, limit: number): string {
  return `File is too large: ${name} is ${size} bytes; the limit is ${limit / mebibyte} MiB`;
}

/** The text of a chosen file; a file above the limit fails unread, with the text naming the limit. */
export async function readFileText(file: File, limit = textFileLimit): Promise<string> {
  if (file.size > limit) throw new Error(fileTooLargeText(file.name, file.size, limit));
  return file.text();
}
