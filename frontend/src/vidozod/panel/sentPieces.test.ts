import { describe, expect, it } from "vitest";
import { sentPieces } from "./sentPieces";

describe("sentPieces", () => {
  it.each([
    [
      "a record with a list: its items by name, its text fields by key, its counts left to the record",
      JSON.stringify({ 资料: { items: [{ id: 1, name: "林照" }, { id: 2, title: "第一章" }, { id: 3 }], total: 3, note: "甲乙" }, 摘要: "找到 3 张设定卡" }),
      [
        { label: "林照", chars: 20 },
        { label: "第一章", chars: 22 },
        { label: "第 3 项", chars: 8 },
        { label: "note", chars: 2 },
        { label: "摘要", chars: 9 },
      ],
    ],
    [
      "a list as the whole data",
      JSON.stringify({ 资料: [{ name: "沈墨" }], 摘要: "一条" }),
      [
        { label: "沈墨", chars: 13 },
        { label: "摘要", chars: 2 },
      ],
    ],
    [
      "a clipped answer",
      JSON.stringify({ 摘要: "太长", 资料片段: "甲乙丙", 提示: "缩小范围" }),
      [
        { label: "摘要", chars: 2 },
        { label: "资料片段", chars: 3 },
        { label: "提示", chars: 4 },
      ],
    ],
    ["text that is no record", "不是记录", []],
    ["a bare list", "[1,2]", []],
  ])("%s", (_, preview, used) => {
    expect(sentPieces(preview).used).toEqual(used);
  });

  it("keeps the record itself, laid out to read", () => {
    expect(sentPieces('{"摘要":"好"}').raw).toBe('{\n  "摘要": "好"\n}');
    expect(sentPieces("不是记录").raw).toBe("不是记录");
  });
});
