import { describe, expect, it, vi } from "vitest";
import type { Prefs } from "../../bridge/wire";
import { clip, defineTool, pageItems, requireFeature } from "./model";
import { arraySchema, flagSchema, idSchema, objectSchema, textSchema } from "./schema";
import type { ToolContext } from "./types";

function context(check = vi.fn()): ToolContext {
  return {
    bookPath: "/b.dirad",
    draftId: 1,
    check,
    flush: vi.fn(async () => undefined),
    remember: vi.fn(),
    require: vi.fn(),
    loadTools: vi.fn(),
    switchDraft: vi.fn(async () => true),
    selection: "",
  };
}

const run = vi.fn(async (args: Record<string, unknown>) => ({ summary: "ran", data: args }));

const tool = defineTool({
  name: "probe",
  module: "chapter",
  risk: "write",
  title: "探测",
  description: "d",
  batchKey: "ids",
  inputSchema: objectSchema({ title: textSchema(5), ids: arraySchema(idSchema(), 10), flag: flagSchema() }, "title", "ids"),
  run,
});

describe("parsing a call's arguments", () => {
  const failures: [string, string, string][] = [
    ["text that is not JSON", "{title:", "参数不是合法的 JSON 对象"],
    ["no text at all", "", "参数不是合法的 JSON 对象"],
    ["an object with text after it", '{"title":"甲","ids":[1]} x', "参数不是合法的 JSON 对象"],
    ["an array", "[1]", "参数必须是一个对象"],
    ["null", "null", "参数必须是一个对象"],
    ["a number", "5", "参数必须是一个对象"],
    ["no keys", "{}", "缺少参数 title"],
    ["the second required key missing", '{"title":"甲"}', "缺少参数 ids"],
    ["three spaces for a text", '{"title":"   ","ids":[1]}', "参数不合法：title"],
    ["null for a flag", '{"title":"甲","ids":[1],"flag":null}', "参数不合法：flag"],
    ["a key not in the schema", '{"title":"甲","ids":[1],"extra":1}', "参数不合法：extra"],
    ["the first offending key in the object's order", '{"flag":"x","title":"  ","ids":[1]}', "参数不合法：flag"],
  ];

  it.each(failures)("refuses %s", (_, text, error) => {
    const parsed = tool.parse(text);
    expect(parsed.ok).toBe(false);
    if (!parsed.ok) expect(parsed.error).toBe(error);
  });

  it("counts a batch by its array and runs the tool with the arguments after the context's check", async () => {
    const parsed = tool.parse('{"title":"𠀀𠀀𠀀𠀀𠀀","ids":[3,4,5]}');
    expect(parsed.ok).toBe(true);
    if (!parsed.ok) return;
    expect(parsed.action.count).toBe(3);
    const check = vi.fn();
    const prepared = await parsed.action.prepare(context(check));
    expect(check).toHaveBeenCalledTimes(1);
    expect(prepared.summary).toBe("探测");
    expect(run).not.toHaveBeenCalled();
    expect(await prepared.run()).toEqual({ summary: "ran", data: { title: "𠀀𠀀𠀀𠀀𠀀", ids: [3, 4, 5] } });
  });

  it("counts one without a batch key and stops before the tool when the check fails", async () => {
    const prepare = vi.fn();
    const plain = defineTool({ name: "p", module: "app", risk: "read", title: "t", description: "d", inputSchema: objectSchema({}), prepare });
    const parsed = plain.parse("{}");
    if (!parsed.ok) throw new Error(parsed.error);
    expect(parsed.action.count).toBe(1);
    const check = vi.fn(() => {
      throw new Error("作品或稿件已切换，这一步已停止");
    });
    await expect(parsed.action.prepare(context(check))).rejects.toThrow("作品或稿件已切换，这一步已停止");
    expect(prepare).not.toHaveBeenCalled();
  });
});

describe("clipping a text", () => {
  it.each([
    ["shorter", "甲乙", 3, "甲乙"],
    ["exactly n", "甲乙丙", 3, "甲乙丙"],
    ["longer", "甲乙丙丁", 3, "甲乙丙…"],
    ["outside the basic plane, counted by code point", "𠀀𠀁𠀂𠀃", 2, "𠀀𠀁…"],
    ["empty", "", 0, ""],
  ])("%s", (_, text, n, clipped) => {
    expect(clip(text, n)).toBe(clipped);
  });
});

describe("paging a list", () => {
  const small = Array.from({ length: 50 }, (_, i) => i);

  it("takes at most the limit and says where the next page starts", () => {
    expect(pageItems(small)).toEqual({ items: small.slice(0, 35), total: 50, nextOffset: 35 });
    expect(pageItems(small, 35)).toEqual({ items: small.slice(35), total: 50, nextOffset: null });
    expect(pageItems(small, 60)).toEqual({ items: [], total: 50, nextOffset: null });
  });

  it("stops before the element that takes the size past 3,200 characters", () => {
    // Each is 100 characters of JSON with its quotes, 101 counted: 31 fit in 3,200, the 32nd does not.
    const texts = Array.from({ length: 40 }, () => "x".repeat(98));
    const page = pageItems(texts);
    expect(page.items.length).toBe(31);
    expect(page.nextOffset).toBe(31);
  });

  it("counts UTF-16 units of the JSON text", () => {
    // 𠀀 is two units: 48 of them and the quotes make 98, 99 counted; 32 fit, the 33rd does not.
    const texts = Array.from({ length: 40 }, () => "𠀀".repeat(48));
    expect(pageItems(texts).items.length).toBe(32);
  });

  it("answers one element even when it alone is longer than the limit", () => {
    const big = ["x".repeat(5000), "y"];
    expect(pageItems(big)).toEqual({ items: [big[0]], total: 2, nextOffset: 1 });
    expect(pageItems(big, 1)).toEqual({ items: ["y"], total: 2, nextOffset: null });
  });
});

describe("the feature gate", () => {
  const prefs = (modules: Record<string, boolean>) => ({ modules }) as Prefs;

  it.each([
    ["no feature", undefined, prefs({}), null],
    ["a feature with no setting", "foreshadow", prefs({}), null],
    ["a feature switched on", "memes", prefs({ memes: true }), null],
    ["a feature switched off", "memes", prefs({ memes: false }), "梗词库已在设置里关闭"],
    ["inspiration switched off", "inspiration", prefs({ inspiration: false }), "灵感已在设置里关闭"],
    ["appearance switched off", "appearance", prefs({ appearance: false }), "人物出场已在设置里关闭"],
    ["a feature this version lacks, even switched on", "materials", prefs({ materials: true }), "当前版本不提供此功能"],
    ["no preferences yet", "relations", null, null],
  ] as const)("%s", (_, feature, given, error) => {
    const attempt = () => requireFeature(feature, given);
    if (error === null) expect(attempt).not.toThrow();
    else expect(attempt).toThrow(error);
  });
});
