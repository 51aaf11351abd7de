import { describe, expect, it } from "vitest";
import type { ChapterStage } from "./stageTypes";
import { acceptsView, newestView, stagesOnText, viewFromAnswer, type StageView } from "./stageView";

const one = (end: number, title = "起"): ChapterStage[] => [{ title, startOffset: 0, endOffset: end }];
const v = (content: string, revision: number | null, title = "起"): StageView => ({
  content,
  stages: one(content.replace(/\r\n?/g, "\n").length, title),
  manual: false,
  revision,
});

describe("keeping the newest view", () => {
  const editor = "新的正文";
  it.each<[string, StageView | null, StageView, boolean]>([
    ["nothing held", null, v("旧", 1), true],
    ["lower revision, even on newer text", v("旧", 3), v(editor, 2), false],
    ["higher revision", v(editor, 2), v("旧", 3), true],
    ["equal revision, same text", v(editor, 2, "甲"), v(editor, 2, "乙"), false],
    ["equal revision, same text up to CR LF", v("a\nb", 2, "甲"), v("a\r\nb", 2, "乙"), false],
    ["equal revision, held is on the editor text and incoming is not", v(editor, 2), v("旧", 2), false],
    ["equal revision, incoming catches up with the editor", v("旧", 2), v(editor, 2), true],
    ["equal revision, neither on the editor text", v("旧一", 2), v("旧二", 2), true],
    ["unknown revision", v(editor, 4), v("旧", null), true],
  ])("%s", (_name, held, incoming, expected) => {
    expect(acceptsView(held, incoming, editor)).toBe(expected);
    expect(newestView(held, incoming, editor)).toBe(expected ? incoming : held);
  });
});

describe("the band's base", () => {
  it("takes the anchor with its own text when there is one", () => {
    const anchor = { content: "甲\r\n乙", stages: [{ title: "起", startOffset: 0, endOffset: 3 }], manual: true };
    const view = viewFromAnswer("甲\n乙丙", {
      stages: [{ title: "起", startOffset: 0, endOffset: 4 }],
      stagesManual: true,
      stagesRevision: 5,
      stageAnchor: anchor,
    });
    expect(view).toEqual({ content: "甲\r\n乙", stages: anchor.stages, manual: true, revision: 5, anchor });
    // The anchor's stages are carried onto the editor text by the band itself.
    expect(stagesOnText(view, "甲\n乙丙")).toEqual([{ title: "起", startOffset: 0, endOffset: 4 }]);
  });

  it("takes the answer's text and stages otherwise; absent stages count as none", () => {
    expect(viewFromAnswer("甲", { stagesManual: false, stagesRevision: 0 })).toEqual({ content: "甲", stages: [], manual: false, revision: 0 });
  });
});
