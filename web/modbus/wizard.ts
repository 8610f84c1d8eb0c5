import { z } from "zod";
import { createStrictContext } from "../util/context";
import type { AddressBase } from "./addressing";

// The wizard's state as the query of the window's address holds it, and the address base that
// lives across its pages.

export const centralUnits = ["CTR", "GTW"] as const;
export const damperTiles = [
  { model: "DMA-1_004", options: ["DMA-1_015", "DMA-1_021", "DMA-1_022", "DMA-1_108", "DMA-1_109"] },
  { model: "DMA-0_004", options: ["DMA-0_108", "DMA-0_109"] },
] as const;
export const ioModels = ["IOA", "IOB", "IOC", "IOD"] as const;
const devices = ["CTR", ...damperTiles.flatMap((d) => [d.model, ...d.options]), ...ioModels] as const;

const central = z.enum(centralUnits);
const device = z.enum(devices);
const wizardQuery = z.discriminatedUnion("page", [
  z.object({ page: z.literal("centralUnit"), centralUnit: central.optional() }),
  z.object({ page: z.literal("device"), centralUnit: central, device: device.optional() }),
  z.object({ page: z.literal("result"), centralUnit: central, device }),
]);
export type WizardState = z.infer<typeof wizardQuery>;

/** The wizard state of a query; a query that fits no page starts over (and says why when it named a page). */
export function parseWizardQuery(params: URLSearchParams): WizardState {
  const raw = Object.fromEntries(params);
  const parsed = wizardQuery.safeParse(raw);
  if (parsed.success) return parsed.data;
  if ("page" in raw) console.error("Parse failure: " + parsed.error.message);
  return { page: "centralUnit" };
}

export const [ModbusBaseContext, useModbusBaseContext] =
  createStrictContext<[AddressBase, (base: AddressBase) => void]>("ModbusBaseContext");
