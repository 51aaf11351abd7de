import { describe, expect, it } from "vitest";
import { arraySchema, checkValue, enumSchema, flagSchema, idSchema, objectSchema, offsetSchema, textSchema } from "./schema";
import type { JsonSchema } from "./types";

// Outside the basic plane: one code point, two UTF-16 units.
const FAR = "𠀀";

describe("checking an argument against its schema", () => {
  const cases: [string, JsonSchema, unknown, boolean][] = [
    ["a flag", flagSchema(), true, true],
    ["a flag given as text", flagSchema(), "true", false],
    ["null for a flag", flagSchema(), null, false],
    ["an id of 1", idSchema(), 1, true],
    ["an id of 0", idSchema(), 0, false],
    ["an id with a fraction", idSchema(), 1.5, false],
    ["an id beyond the safe integers", idSchema(), 2 ** 53, false],
    ["an id given as text", idSchema(), "3", false],
    ["null for an id", idSchema(), null, false],
    ["an offset at its maximum", offsetSchema(), 100000, true],
    ["an offset past its maximum", offsetSchema(), 100001, false],
    ["an offset past a raised maximum", offsetSchema(10000000), 10000001, false],
    ["a negative offset", offsetSchema(), -1, false],
    ["an integer without bounds at the safe limit", { type: "integer" }, -(2 ** 53 - 1), true],
    ["three spaces", textSchema(10), "   ", false],
    ["a full-width space alone", textSchema(10), "\u3000", false],
    ["a text padded with spaces", textSchema(3), " 甲 ", true],
    ["exactly the most code points, all outside the basic plane", textSchema(5), FAR.repeat(5), true],
    ["one code point over", textSchema(5), FAR.repeat(6), false],
    ["padding counts against the most", textSchema(3), "甲乙丙 ", false],
    ["a text without a bound of 10,000 code points", { type: "string" }, "字".repeat(10000), true],
    ["a text without a bound of 10,001 code points", { type: "string" }, "字".repeat(10001), false],
    ["an empty text where none is required", { type: "string" }, "", true],
    ["null for a text", textSchema(10), null, false],
    ["a number for a text", textSchema(10), 12, false],
    ["an enumerated value", enumSchema(["write", "lore"]), "lore", true],
    ["a value outside the enumeration", enumSchema(["write", "lore"]), "Lore", false],
    ["an array within its bounds", arraySchema(idSchema(), 3), [1, 2, 3], true],
    ["an array over its most", arraySchema(idSchema(), 3), [1, 2, 3, 4], false],
    ["an empty array under its least", arraySchema(idSchema(), 3), [], false],
    ["an array with a repeated element", arraySchema(idSchema(), 3), [2, 2], false],
    ["a repeated element where repeats are allowed", arraySchema(idSchema(), 3, 1, false), [2, 2], true],
    ["an array with a bad element", arraySchema(idSchema(), 3), [1, 0], false],
    ["an array with a null element", arraySchema(idSchema(), 3), [1, null], false],
    ["an array without a declared most", { type: "array", items: idSchema() }, [1], false],
    ["an object where a schema says object", objectSchema({}), {}, false],
    ["a schema without a type", {}, "x", false],
  ];

  it.each(cases)("%s", (_, schema, value, valid) => {
    expect(checkValue(schema, value)).toBe(valid);
  });
});

describe("the argument object schema", () => {
  it("declares its properties and required keys and refuses others", () => {
    expect(objectSchema({ view: enumSchema(["home"]) }, "view")).toEqual({
      type: "object",
      additionalProperties: false,
      properties: { view: { type: "string", enum: ["home"] } },
      required: ["view"],
    });
  });

  it("describes the offset as the model pages with it", () => {
    expect(offsetSchema()).toEqual({ type: "integer", minimum: 0, maximum: 100000, description: "分页偏移，从 0 开始；下一页使用结果中的 nextOffset。" });
    expect(textSchema(80, "关键词")).toEqual({ type: "string", minLength: 1, maxLength: 80, description: "关键词" });
  });
});
