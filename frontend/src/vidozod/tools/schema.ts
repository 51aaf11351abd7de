import type { JsonSchema } from "./types";

// The argument schemas sent to the model, and the one check that every call's
// arguments pass before a tool sees them. Texts are measured in code points,
// as the model counts them, never in UTF-16 units.

export function codePoints(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

/** The argument object: nothing beyond the declared keys. */
export function objectSchema(properties: Record<string, JsonSchema>, ...required: string[]): JsonSchema {
  return { type: "object", additionalProperties: false, properties, required };
}

export const idSchema = (): JsonSchema => ({ type: "integer", minimum: 1 });

export const OFFSET_DESCRIPTION = "分页偏移，从 0 开始；下一页使用结果中的 nextOffset。";

export const offsetSchema = (maximum = 100000): JsonSchema => ({ type: "integer", minimum: 0, maximum, description: OFFSET_DESCRIPTION });

export function textSchema(maxLength: number, description?: string): JsonSchema {
  const schema: JsonSchema = { type: "string", minLength: 1, maxLength };
  if (description !== undefined) schema.description = description;
  return schema;
}

export const flagSchema = (): JsonSchema => ({ type: "boolean" });

export const enumSchema = (values: readonly string[]): JsonSchema => ({ type: "string", enum: [...values] });

export function arraySchema(items: JsonSchema, maxItems: number, minItems = 1, uniqueItems = true): JsonSchema {
  return { type: "array", items, minItems, maxItems, uniqueItems };
}

const SAFE = Number.MAX_SAFE_INTEGER;

const numberOr = (value: unknown, fallback: number) => (typeof value === "number" ? value : fallback);

function checkInteger(schema: JsonSchema, value: unknown): boolean {
  if (typeof value !== "number" || !Number.isSafeInteger(value)) return false;
  return value >= numberOr(schema.minimum, -SAFE) && value <= numberOr(schema.maximum, SAFE);
}

function checkString(schema: JsonSchema, value: unknown): boolean {
  if (typeof value !== "string") return false;
  if (codePoints(value.trim()) < numberOr(schema.minLength, 0)) return false;
  if (codePoints(value) > numberOr(schema.maxLength, 10000)) return false;
  return !Array.isArray(schema.enum) || schema.enum.includes(value);
}

function checkArray(schema: JsonSchema, value: unknown): boolean {
  // An array without a declared bound is refused rather than read unbounded.
  if (!Array.isArray(value) || typeof schema.maxItems !== "number") return false;
  if (value.length < numberOr(schema.minItems, 0) || value.length > schema.maxItems) return false;
  if (schema.uniqueItems === true && new Set(value.map((v) => JSON.stringify(v))).size !== value.length) return false;
  const items = schema.items as JsonSchema | undefined;
  return !!items && value.every((v) => checkValue(items, v));
}

/** Whether a value passes its schema; null never does, and an unknown type is refused. */
export function checkValue(schema: JsonSchema, value: unknown): boolean {
  if (value === null || value === undefined) return false;
  switch (schema.type) {
    case "boolean":
      return typeof value === "boolean";
    case "integer":
      return checkInteger(schema, value);
    case "string":
      return checkString(schema, value);
    case "array":
      return checkArray(schema, value);
    default:
      return false;
  }
}
