import { z } from "zod";

// A data point names one value in a module's 16-bit parameter words: where it lies, how its bits
// read and whether the bus may write it. A module definition file holds one table of them.

const param = z.number().int().min(0);
const bitNumber = z.number().int().min(0).max(15);

export const fullParamSchema = z.object({ type: z.literal("fullParam"), param });
/** "bit" is the lowest bit of the field. */
export const partialParamSchema = z.object({
  type: z.literal("partialParam"),
  param,
  bit: bitNumber,
  bitLength: z.number().int().min(1).max(15),
});
export const bitParamSchema = z.object({ type: z.literal("bit"), param, bit: bitNumber });
export const multiParamSchema = z.object({
  type: z.literal("multiParam"),
  param,
  paramLength: z.number().int().min(0).max(16),
});

export const paramSpecSchema = z.discriminatedUnion("type", [fullParamSchema, partialParamSchema, bitParamSchema, multiParamSchema]);

export const units = ["seconds", "celsius", "ampere", "volt", "pascal", "percent", "cubicMetersPerSecond"] as const;
export const unitSchema = z.enum(units);

const texts = {
  description: z.string().optional(),
  introducedFw: z.string().optional(),
  introducedPlc: z.string().optional(),
  override: z.string().optional(),
  extern: z.string().optional(),
};

const numberFields = {
  param: z.discriminatedUnion("type", [fullParamSchema, partialParamSchema, multiParamSchema]),
  vaduWritable: z.boolean(),
  defaultValue: z.number().int().min(0),
  unit: unitSchema.nullable(),
  minValue: z.number().int().min(0).optional(),
  maxValue: z.number().int().min(0).optional(),
  scale: z.number().optional(),
  offset: z.number().optional(),
};

const word = z.number().int().min(0).max(65535);
const wordParam = z.discriminatedUnion("type", [fullParamSchema, partialParamSchema]);

const writable = z.boolean();

// Fields in the order in which a definition is shown: kind, place, writability, values, texts.
export const dataPointSchema = z.discriminatedUnion("type", [
  z.object({ type: z.literal("unsigned"), ...numberFields, ...texts }),
  z.object({ type: z.literal("signed"), ...numberFields, ...texts }),
  z.object({ type: z.literal("ansiString"), param: multiParamSchema, vaduWritable: writable, defaultValue: z.string(), ...texts }),
  z.object({
    type: z.literal("enum"),
    param: wordParam,
    vaduWritable: writable,
    defaultValue: word,
    values: z.record(z.string(), z.number()),
    ...texts,
  }),
  z.object({ type: z.literal("date"), param: fullParamSchema, vaduWritable: writable, defaultValue: word, ...texts }),
  z.object({ type: z.literal("time"), param: fullParamSchema, vaduWritable: writable, defaultValue: word, ...texts }),
  z.object({ type: z.literal("bool"), param: bitParamSchema, vaduWritable: writable, defaultValue: z.boolean(), ...texts }),
  // Writing the value to the word performs the function, so the bus must be able to write it.
  z.object({
    type: z.literal("specialFunction"),
    param: fullParamSchema,
    vaduWritable: z.literal(true),
    value: z.number().int().min(0),
    ...texts,
  }),
]);

/** The record of a module definition file; properties it does not name are dropped. */
export const moduleDefinitionSchema = z.object({
  ramSize: z.number().int().min(0),
  eepromSize: z.number().int().min(0),
  schemaVersion: z.literal("vaduV1"),
  dataPoints: z.record(z.string(), dataPointSchema),
});

export type ParamSpec = z.infer<typeof paramSpecSchema>;
export type Unit = z.infer<typeof unitSchema>;
export type DataPoint = z.infer<typeof dataPointSchema>;
export type ModuleDefinition = z.infer<typeof moduleDefinitionSchema>;
/** One model's data points by name, in table order. */
export type DataPointTable = Readonly<Record<string, DataPoint>>;
