import { describe, expect, it } from "vitest";
import { repairRows, splitPictures, stripLineMarks } from "./repairs";
import { readRows, type LineRecord } from "./scriptLines";

const HEADING: LineRecord = { k: "h", sid: "s1", cs: ["林照", 7], m: 1 };
const scene = (lines: [string, LineRecord][]) => readRows([["客栈 夜", HEADING], ...lines].map(([t]) => t).join("\n"), [HEADING, ...lines.map(([, l]) => l)]);
const texts = (rows: ReturnType<typeof scene> | null) => rows?.map((r) => r.text) ?? null;

describe("splitting an action line at its pictures", () => {
  it.each([
    ["a new subject starts a line", "林照推开门。窗外下雨。", ["林照推开门。", "窗外下雨。"]],
    [
      "the opening subject, a pronoun, an action word and 头顶 go on",
      "林照推开门。林照坐下；他笑了笑。转身离开！头顶灯光闪烁。",
      ["林照推开门。林照坐下；他笑了笑。转身离开！头顶灯光闪烁。"],
    ],
    ["each new line has its own subject", "林照推门。陆衡起身。陆衡笑了笑。雪落。", ["林照推门。", "陆衡起身。陆衡笑了笑。", "雪落。"]],
    ["time words are passed over before the subject", "林照推门。随后林照坐下。", ["林照推门。随后林照坐下。"]],
    ["a name that begins with the subject goes on, as the rule reads it", "林照推门。林照雪走来。", ["林照推门。林照雪走来。"]],
    ["blank openings and a tail without a stop stay with their picture", "。林照推门。 窗外下雨", ["。林照推门。", "窗外下雨"]],
  ])("%s", (_, text, lines) => {
    expect(splitPictures(text, ["林照", "陆衡", "林照雪"])).toEqual(lines);
  });

  it("strips marks, time words and a leading remark again and again", () => {
    expect(stripLineMarks(" ▲，随后（低声）突然林照走来")).toBe("林照走来");
  });

  it("replaces the line by its pictures: the first keeps its record, the others its source", () => {
    const rows = scene([
      ["林照：走", "s"],
      ["陆衡推门。窗外下雨。", { k: "a", e: 7, src: [3, 9] }],
    ]);
    const after = repairRows(rows, { sceneId: "s1", block: 1, message: "一个动作行有多个画面" })!;
    expect(after.map((r) => [r.text, r.line])).toEqual([
      ["客栈 夜", HEADING],
      ["林照：走", "s"],
      ["陆衡推门。", { k: "a", e: 7, src: [3, 9] }],
      ["窗外下雨。", { k: "a", src: [3, 9] }],
    ]);
    // 陆衡 is card 7 of the cast through nobody's speech: the line cannot read it as the subject.
    expect(texts(repairRows(scene([["林照推门。林照坐下。", "a"]]), { sceneId: "s1", block: 0, message: "一个动作行有多个画面" }))).toBeNull();
    expect(repairRows(scene([["窗外下雨。雪落。", "s"]]), { sceneId: "s1", block: 0, message: "一个动作行有多个画面" })).toBeNull();
  });

  it("reads a card in the cast through the speaker of its speech lines", () => {
    const rows = scene([
      ["陆衡（低声）：来了", { k: "s", e: 7 }],
      ["陆衡推门。陆衡坐下。雪落。", "a"],
    ]);
    expect(texts(repairRows(rows, { sceneId: "s1", block: 1, message: "一个动作行有多个画面" }))).toEqual([
      "客栈 夜",
      "陆衡（低声）：来了",
      "陆衡推门。陆衡坐下。",
      "雪落。",
    ]);
  });
});

describe("closing pictures where the scene ends", () => {
  const flash = (text: string): [string, LineRecord] => [text, "f"];
  const next: [string, LineRecord][] = [["崖边 晨", { k: "h", sid: "s2", cs: [] }]];
  it.each([
    ["a flashback", "闪回尚未闭合", [flash("[闪回]：石阶"), ["林照登山。", "a"]], ["[闪回]：石阶", "林照登山。", "[切回]："]],
    ["an imagined picture", "设想画面尚未切回当下", [flash("[闪出]：林照成了掌门")], ["[闪出]：林照成了掌门", "[切回]："]],
    [
      "a flashback inside an imagined picture, for the imagined one",
      "设想画面尚未切回当下",
      [flash("[闪出]：掌门"), flash("[闪回3-2]：旧事")],
      ["[闪出]：掌门", "[闪回3-2]：旧事", "[切回]：", "[切回]："],
    ],
    [
      "the flashback only; the imagined picture around it stays open",
      "闪回尚未闭合",
      [flash("[闪出]：掌门"), flash("[闪回]：旧事"), flash("[切回]"), flash("[闪回]：又")],
      ["[闪出]：掌门", "[闪回]：旧事", "[切回]", "[闪回]：又", "[切回]："],
    ],
    [
      "before the closing （完）",
      "闪回尚未闭合",
      [flash("【闪回】石阶"), ["林照登山。", "a"], ["", "a"], ["（完）", "a"]],
      ["【闪回】石阶", "林照登山。", "[切回]：", "", "（完）"],
    ],
  ] as [string, string, [string, LineRecord][], string[]][])("%s", (_, message, lines, after) => {
    const rows = scene([...lines, ...next]);
    const fixed = repairRows(rows, { sceneId: "s1", block: null, message })!;
    expect(texts(fixed)).toEqual(["客栈 夜", ...after, "崖边 晨"]);
    expect(fixed.filter((r) => r.text === "[切回]：").every((r) => r.line === "f")).toBe(true);
  });

  it("finds nothing to close when the scene's pictures are closed, or the marker is no flash line", () => {
    for (const lines of [[flash("[闪回]：石阶"), flash("[切回]")], [["[闪回]：石阶", "a"]]] as [string, LineRecord][][])
      expect(repairRows(scene(lines), { sceneId: "s1", block: null, message: "闪回尚未闭合" })).toBeNull();
  });
});

describe("writing the merged name", () => {
  const message = "已合并的人物名「小林」，建议使用「林照」";
  it.each([
    ["a plain speaker", "小林：走吧", "林照：走吧"],
    ["with a note and a voice mark", "小林（低声OS）：小林别走", "林照（低声OS）：小林别走"],
    ["with a trailing voice mark and an ASCII colon", " 小林VO: 走", " 林照VO: 走"],
  ])("%s", (_, before, after) => {
    const rows = scene([[before, { k: "s", e: 4 }]]);
    const fixed = repairRows(rows, { sceneId: "s1", block: 0, message })!;
    expect(fixed[1]).toEqual({ text: after, line: { k: "s", e: 4 } });
    expect(rows[1].text).toBe(before);
  });

  it.each([
    ["the speaker was renamed since", "小林子：走吧"],
    ["the name is only spoken", "陆衡：小林走吧"],
    ["no speaker at all", "小林走了"],
  ])("leaves a line alone when %s", (_, text) => {
    expect(repairRows(scene([[text, "s"]]), { sceneId: "s1", block: 0, message })).toBeNull();
  });
});
