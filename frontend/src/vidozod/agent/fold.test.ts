import { describe, expect, it } from "vitest";
import type { ToolMessage, ToolSpec } from "../../bridge/wireVidozod";
import { foldContext, messageBytes, utf8Length } from "./fold";
import { clip } from "../tools/model";
import { codePoints } from "../tools/schema";
import { toolResultText } from "./resultText";
import { TEXT } from "./texts";
import type { Turn } from "./types";

const system: ToolMessage[] = [
  { role: "system", content: "提示" },
  { role: "system", content: "当前位置资料：{}" },
];
const tools: ToolSpec[] = [{ name: "chapter_list", description: "列出章节", inputSchema: { type: "object" } }];

/** A past turn: the question, one tool round and the answer. */
function pastTurn(i: number, toolText = `资料 ${i}`): Turn {
  return [
    { role: "user", content: `问题 ${i}` },
    { role: "assistant", content: "", tool_calls: [{ id: `c${i}`, type: "function", function: { name: "chapter_list", arguments: "{}" } }] },
    { role: "tool", tool_call_id: `c${i}`, content: toolText },
    { role: "assistant", content: `回答 ${i}` },
  ];
}

const bytesOf = (list: ToolMessage[]) => Buffer.byteLength(JSON.stringify([list, tools]), "utf8");
const users = (list: ToolMessage[]) => list.filter((m) => m.role === "user").map((m) => m.content);

describe("folding the conversation", () => {
  it("folds the tool results of all but the last 12 past turns and leaves the stored turns alone", () => {
    const past = Array.from({ length: 14 }, (_, i) => pastTurn(i));
    const copy = JSON.parse(JSON.stringify(past));
    const folded = foldContext(system, past, [{ role: "user", content: "现在" }], tools);
    const toolTexts = folded.filter((m) => m.role === "tool").map((m) => m.content);
    expect(toolTexts.slice(0, 2)).toEqual([TEXT.oldToolsFolded, TEXT.oldToolsFolded]);
    expect(toolTexts.slice(2)).toEqual(Array.from({ length: 12 }, (_, i) => `资料 ${i + 2}`));
    expect(folded).toHaveLength(2 + 14 * 4 + 1);
    expect(past).toEqual(copy);
  });

  it("drops whole oldest turns past 90 messages", () => {
    const past = Array.from({ length: 25 }, (_, i) => pastTurn(i));
    const folded = foldContext(system, past, [{ role: "user", content: "现在" }], tools);
    // 2 + 4n + 1 <= 90 keeps 21 turns.
    expect(folded).toHaveLength(2 + 21 * 4 + 1);
    expect(users(folded)[0]).toBe("问题 4");
    expect(folded.slice(0, 2)).toEqual(system);
  });

  it("drops oldest turns until the request fits 45,000 bytes, counting bytes as UTF-8 does", () => {
    const big = "雪".repeat(1500); // 4,500 bytes each
    const past = Array.from({ length: 12 }, (_, i) => pastTurn(i, big));
    const folded = foldContext(system, past, [{ role: "user", content: "现在" }], tools);
    expect(bytesOf(folded)).toBeLessThanOrEqual(45000);
    // One turn more would not have fitted.
    const dropped = 12 - users(folded).length + 1;
    const withOneMore = [...system, ...past.slice(dropped - 1).flat(), { role: "user", content: "现在" } as ToolMessage];
    expect(bytesOf(withOneMore)).toBeGreaterThan(45000);
  });

  it("folds the current turn's tool results from the first once no past turn is left", () => {
    const big = "𠀀".repeat(4000); // astral: 16,000 bytes each
    const current: Turn = [
      { role: "user", content: "现在" },
      ...pastTurn(1, big).slice(1, 3),
      ...pastTurn(2, big).slice(1, 3),
      ...pastTurn(3, big).slice(1, 3),
    ];
    const folded = foldContext(system, [pastTurn(0)], current, tools);
    expect(users(folded)).toEqual(["现在"]);
    expect(folded.filter((m) => m.role === "tool").map((m) => m.content)).toEqual([TEXT.currentToolFolded, big, big]);
    expect(bytesOf(folded)).toBeLessThanOrEqual(45000);
    // Still over the limit: sent as it stands, the author's words are never dropped.
    const huge = foldContext(system, [], [{ role: "user", content: "长".repeat(20000) }], tools);
    expect(huge).toHaveLength(3);
  });

  it.each([["ascii"], ["中文"], ["𠀀😀"], ['引号"\\\n\t\u0001\u007f'], ["半个\ud800字"], ["\udc00尾\ud83d"], ["ß"]])(
    "counts the bytes of %j exactly",
    (text) => {
      const json = JSON.stringify({ content: text.repeat(50) });
      expect(utf8Length(json)).toBe(Buffer.byteLength(json, "utf8"));
      const messages: ToolMessage[] = [
        { role: "user", content: text },
        { role: "tool", tool_call_id: `id-${text}`, content: text },
        { role: "assistant", content: text, tool_calls: [{ id: "c", type: "function", function: { name: "x", arguments: JSON.stringify({ q: text }) } }] },
        { role: "assistant", content: text, extra: "多出的键" } as unknown as ToolMessage,
      ];
      for (const m of messages) expect(messageBytes(m)).toBe(Buffer.byteLength(JSON.stringify(m), "utf8"));
    },
  );
});

describe("the result text of a tool", () => {
  const summary = "查到了";
  const envelope = JSON.stringify({ 资料: "", 摘要: summary }).length; // all BMP: units = code points

  it("keeps a result of 4,000 code points, astral characters counted once", () => {
    const data = "𠀀".repeat(4000 - envelope);
    const text = toolResultText({ summary, data });
    expect(codePoints(text)).toBe(4000);
    expect(JSON.parse(text)).toEqual({ 资料: data, 摘要: summary });
    expect(Object.keys(JSON.parse(text))).toEqual(["资料", "摘要"]);
  });

  it("replaces a result of 4,001 code points by the summary, an 1,800-code-point excerpt and the hint", () => {
    const data = "𠀀".repeat(4001 - envelope);
    const text = toolResultText({ summary, data });
    const parsed = JSON.parse(text);
    expect(Object.keys(parsed)).toEqual(["摘要", "资料片段", "提示"]);
    expect(parsed.摘要).toBe(summary);
    expect(parsed.提示).toBe(TEXT.longResultHint);
    expect(parsed.资料片段).toBe(JSON.stringify(data).slice(0, 1 + 1799 * 2) + "…");
    expect(codePoints(parsed.资料片段)).toBe(1801);
  });

  it("leaves out missing data", () => {
    expect(toolResultText({ summary })).toBe('{"摘要":"查到了"}');
    expect(JSON.parse(toolResultText({ summary: "长".repeat(5000) })).资料片段).toBe('""');
  });

  it("clips by code points", () => {
    expect(clip("𠀀𠀀𠀀", 2)).toBe("𠀀𠀀…");
    expect(clip("𠀀𠀀", 2)).toBe("𠀀𠀀");
  });
});
