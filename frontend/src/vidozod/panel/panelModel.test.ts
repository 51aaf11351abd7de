import { describe, expect, it } from "vitest";
import { clampDrag, messageQuote, pullBack, selectionToSend, undoPhrase } from "./panelModel";

describe("undo phrases", () => {
  it.each([
    ["撤销", false],
    ["撤销。", false],
    ["  撤销上一步！！ ", false],
    ["撤销vu这次的改动.", true],
    ["全部撤销!", true],
  ])("%s undoes (all: %s)", (text, all) => {
    expect(undoPhrase(text)).toEqual({ all });
  });

  it.each(["撤销第三章", "请撤销", "撤销？", ""])("%s is a message", (text) => {
    expect(undoPhrase(text)).toBeNull();
  });
});

describe("the price of a message", () => {
  it("is one fen up to the provider's ceiling", () => {
    expect(messageQuote("deepseek")).toEqual({ minFen: 1, maxFen: 6, basis: "vu回复 · DeepSeek", approximate: true });
    expect(messageQuote("openai")).toMatchObject({ maxFen: 30, basis: "vu回复 · OpenAI" });
  });
});

describe("the captured selection", () => {
  const captured = { text: "雪落下来", draftRevision: 4, chapterId: 3 };
  it("is sent only while the same draft and chapter are shown", () => {
    expect(selectionToSend(captured, 4, 3)).toBe("雪落下来");
    expect(selectionToSend(captured, 4, 4)).toBe("");
    expect(selectionToSend(captured, 5, 3)).toBe("");
    expect(selectionToSend(null, 4, 3)).toBe("");
  });
});

describe("the dragged place", () => {
  const panel = { width: 300, height: 400 };
  it("stays 8 pixels inside the window while dragged", () => {
    expect(clampDrag({ left: -50, top: 2000 }, panel, { width: 1000, height: 800 })).toEqual({ left: 8, top: 392 });
    expect(clampDrag({ left: 120, top: 60 }, panel, { width: 1000, height: 800 })).toEqual({ left: 120, top: 60 });
  });

  it("moves back inside after the window shrank, never above the margin", () => {
    expect(pullBack({ left: 692, top: 392 }, panel, { width: 700, height: 600 })).toEqual({ left: 392, top: 192 });
    expect(pullBack({ left: 100, top: 100 }, panel, { width: 200, height: 300 })).toEqual({ left: 8, top: 8 });
    expect(pullBack({ left: 20, top: 30 }, panel, { width: 1000, height: 800 })).toEqual({ left: 20, top: 30 });
  });
});
