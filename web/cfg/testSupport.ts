// For the tests: the EEPROM writes that the local server's cfg parser makes of a raw cfg text, one
// per value in the order of the text ("#" comments to the line end, "P" marks, four-digit values).

export function cfgWrites(text: string): [number, number][] {
  const writes: [number, number][] = [];
  let cursor = 0;
  for (const line of text.split("\n")) {
    for (const token of line
      .replace(/#.*/, "")
      .split(/[ \t\r\f]+/)
      .filter(Boolean)) {
      if (/^[Pp][0-9a-fA-F]{4}$/.test(token)) cursor = parseInt(token.slice(1), 16);
      else if (/^[0-9a-fA-F]{4}$/.test(token)) writes.push([cursor++, parseInt(token, 16)]);
      else throw new Error(`not a raw cfg token: ${JSON.stringify(token)}`);
    }
  }
  return writes;
}
