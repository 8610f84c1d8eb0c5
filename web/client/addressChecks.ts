import { z } from "zod";
import { isBaudrate, parseAddressText, type Baudrate } from "./address";

// The checks of addresses and baud rates read from outside (an answer, a stored form).

/** An address text, read into {group, station}. */
export const vaduAddrStr = z.string().transform((text, ctx) => {
  const address = parseAddressText(text);
  if (!address) {
    ctx.addIssue({ code: z.ZodIssueCode.custom, message: "Invalid VADU address" });
    return z.NEVER;
  }
  return address;
});

export const vaduAddr = z.object({
  group: z.number().int().min(0).max(63),
  station: z.number().int().min(1).max(63),
});

export const baudrate = z.custom<Baudrate>(isBaudrate, "Invalid baudrate");
